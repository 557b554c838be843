// Crop window members of the application object: choosing a window of 10 s to 10 minutes of a
// long track, cutting it on the page, encoding it as WAV, uploading it and starting the job on it.
import { audioBufferToWavInTasks } from '../audio/wavEncoder.js';
import { element } from './stemCards.js';
import { CONFIRM_KINDS } from './subSeparationConfirm.js';
import {
  MAX_JOB_SECONDS, cropColumns, cutFrames, dragSelection, failureText, formatCropTime,
} from './subSeparationRules.js';
import { fetchAndDecodeRunStem } from './subStemDecode.js';
import { inTasks, nextTask as yieldToPage } from '../audio/taskYield.js';

const DRAW_DELAY_MS = 50;
const FADE_MS = 300;
const CANVAS_SCALE = 2;
const BAR_COLORS = { drums: '#2196F3', vocals: '#FF5252', instruments: '#9C27B0' };
const JOB_OF_KIND = {
  drums: 'continueDrumSeparation', vocals: 'continueVocalSeparation', instruments: 'continueInstrumentSeparation',
};
const SCREEN_OF_KIND = {
  drums: 'showDrumProcessingScreen', vocals: 'showVocalProcessingScreen', instruments: 'showInstrumentProcessingScreen',
};
const ERROR_OF_KIND = { drums: 'showDrumError', vocals: 'showVocalError', instruments: 'showInstrumentError' };

function buildMarkup(type, totalText) {
  const text = CONFIRM_KINDS[type];
  const overlay = element('div', 'crop-modal-overlay', { id: 'cropModal' });
  const content = element('div', 'crop-modal-content');

  const header = element('div', 'crop-modal-header');
  header.append(
    element('h2', `crop-modal-title ${type}`, { textContent: text.title }),
    element('p', 'crop-modal-subtitle', {
      textContent: `${text.word} separation supports up to 10 minutes. Select the portion of your track you want to process.`,
    }),
  );

  const trimmer = element('div', 'crop-trimmer-container');
  const wrapper = element('div', 'crop-waveform-wrapper');
  const box = element('div', 'crop-waveform', { id: 'cropWaveform' });
  const frame = element('div', `crop-selection-frame ${type}`, { id: 'cropSelection' });
  frame.append(
    element('div', `crop-handle crop-handle-left ${type}`, { id: 'cropHandleLeft' }),
    element('div', `crop-handle crop-handle-right ${type}`, { id: 'cropHandleRight' }),
  );
  box.append(
    element('canvas', '', { id: 'cropWaveformCanvas' }),
    element('div', 'crop-dim-left', { id: 'cropDimLeft' }),
    element('div', 'crop-dim-right', { id: 'cropDimRight' }),
    frame,
  );
  wrapper.append(box);
  const times = element('div', 'crop-time-display');
  times.append(
    element('span', 'crop-time', { id: 'cropTimeStart', textContent: '0:00' }),
    element('span', 'crop-time', { id: 'cropTimeEnd', textContent: totalText }),
  );
  trimmer.append(wrapper, times);

  const duration = element('div', 'crop-duration-display');
  duration.append(
    element('span', 'crop-duration-label', { textContent: 'Selected Duration' }),
    element('span', `crop-duration-value ${type}`, { id: 'cropDurationValue' }),
    element('span', 'crop-max-notice', { textContent: 'Maximum: 10:00' }),
  );

  const actions = element('div', 'crop-modal-actions');
  actions.append(
    element('button', 'crop-btn crop-btn-cancel', { id: 'cropCancel', type: 'button', textContent: 'Cancel' }),
    element('button', `crop-btn crop-btn-proceed ${type}`, { id: 'cropProceed', type: 'button', textContent: text.button }),
  );

  content.append(header, trimmer, duration, actions);
  overlay.append(content);
  return overlay;
}

/** Draws one min/max bar per CSS pixel column of the first channel, all in one path. */
export function drawCropWaveform(canvas, samples, color) {
  const rect = canvas.getBoundingClientRect();
  const width = Math.floor(rect.width);
  const height = rect.height;
  canvas.width = width * CANVAS_SCALE;
  canvas.height = Math.round(height * CANVAS_SCALE);
  const ctx = canvas.getContext('2d');
  if (!ctx || width <= 0) return;
  ctx.setTransform(CANVAS_SCALE, 0, 0, CANVAS_SCALE, 0, 0);
  const columns = cropColumns(samples, width);
  ctx.beginPath();
  for (let i = 0; i < width; i++) {
    const bar = Math.max(2, ((columns[2 * i + 1] - columns[2 * i]) * height) / 2);
    ctx.rect(i, height / 2 - bar / 2, 1, bar);
  }
  ctx.fillStyle = color;
  ctx.fill();
}

const pointerX = (event) => (event.touches?.[0] ?? event.changedTouches?.[0] ?? event).clientX;

export const cropWindowMembers = {
  /** Opens the crop window over `audioBuffer`'s waveform for a job of `type` on `audioUrl`. */
  showCropModal(audioUrl, type, audioBuffer) {
    document.getElementById('cropModal')?.remove();
    const total = audioBuffer.duration;
    const state = { total, start: 0, end: Math.min(MAX_JOB_SECONDS, total), drag: null };
    const overlay = buildMarkup(type, formatCropTime(total));
    document.body.append(overlay);
    const $ = (id) => overlay.querySelector(`#${id}`);
    const box = $('cropWaveform');
    const frame = $('cropSelection');

    const place = () => {
      frame.style.left = `${(state.start / total) * 100}%`;
      frame.style.width = `${((state.end - state.start) / total) * 100}%`;
      $('cropDimLeft').style.width = `${(state.start / total) * 100}%`;
      $('cropDimRight').style.width = `${100 - (state.end / total) * 100}%`;
      $('cropDurationValue').textContent = formatCropTime(state.end - state.start);
    };
    place();

    const press = (event) => {
      const target = event.target;
      const mode = target.closest('.crop-handle-left') ? 'left' : target.closest('.crop-handle-right') ? 'right' : 'move';
      event.preventDefault();
      state.drag = { mode, x: pointerX(event), start: state.start, end: state.end };
      document.body.style.cursor = mode === 'move' ? 'grabbing' : 'ew-resize';
    };
    const move = (event) => {
      if (!state.drag) return;
      const rect = box.getBoundingClientRect();
      if (rect.width <= 0) return;
      const x = pointerX(event);
      const at = Math.min(1, Math.max(0, (x - rect.left) / rect.width)) * total;
      const shift = ((x - state.drag.x) / rect.width) * total;
      Object.assign(state, dragSelection(state.drag, state, total, at, shift));
      place();
    };
    const release = () => {
      if (!state.drag) return;
      state.drag = null;
      document.body.style.cursor = '';
    };
    frame.addEventListener('mousedown', press);
    frame.addEventListener('touchstart', press, { passive: false });
    const documentListeners = [['mousemove', move], ['mouseup', release], ['touchmove', move], ['touchend', release]];
    for (const [name, listener] of documentListeners) document.addEventListener(name, listener);

    let closed = false;
    const close = () => {
      if (closed) return;
      closed = true;
      overlay.classList.remove('show');
      release();
      setTimeout(() => {
        overlay.remove();
        for (const [name, listener] of documentListeners) document.removeEventListener(name, listener);
      }, FADE_MS);
    };
    this.closeCropModal = close;

    const cancel = $('cropCancel');
    const proceed = $('cropProceed');
    cancel.addEventListener('click', close);
    // Only a click that also began outside the content closes: a drag may end out there.
    let pressedOutside = false;
    overlay.addEventListener('mousedown', (event) => { pressedOutside = event.target === overlay; });
    overlay.addEventListener('click', (event) => {
      if (event.target === overlay && pressedOutside) close();
    });
    proceed.addEventListener('click', () => {
      // One upload and one job, however often it is clicked.
      if (proceed.disabled) return;
      proceed.disabled = true;
      cancel.disabled = true;
      close();
      this.proceedWithCrop(audioUrl, type, state.start, state.end);
    });

    requestAnimationFrame(() => overlay.classList.add('show'));
    setTimeout(() => {
      if (!overlay.isConnected) return;
      drawCropWaveform($('cropWaveformCanvas'), audioBuffer.getChannelData(0), BAR_COLORS[type]);
      place();
    }, DRAW_DELAY_MS);
  },

  /** Cuts, encodes and uploads the chosen window, then starts the kind's job on it. */
  async proceedWithCrop(audioUrl, type, start, end) {
    this[SCREEN_OF_KIND[type]]();
    const ticket = this.subJobTicket();
    let address;
    try {
      const source = type === 'drums' ? await fetchAndDecodeRunStem(this.audioContext, audioUrl) : this.audioBuffer;
      await yieldToPage();
      const cut = await this.cropAudioBuffer(source, start, end, { inTasks: true });
      await yieldToPage();
      // In parts that the Blob joins by reference: one Blob of the whole WAV copies ~100 MB in one task.
      const wav = await audioBufferToWavInTasks(cut);
      if (!this.isCurrentSubJob(ticket)) return;
      address = await this.uploadCroppedAudio(wav, type);
    } catch (error) {
      if (this.isCurrentSubJob(ticket)) await this[ERROR_OF_KIND[type]](`Error processing audio: ${failureText(error)}`);
      return;
    }
    if (!this.isCurrentSubJob(ticket)) return;
    this[JOB_OF_KIND[type]](address, end - start);
  },

  /**
   * A new buffer of the samples from `startTime` to `endTime` (s); past the source's end is silence.
   * With `inTasks`, a promise of it, copied a slice per task so a long window never blocks the page.
   */
  cropAudioBuffer(audioBuffer, startTime, endTime, { inTasks: sliced = false } = {}) {
    const rate = audioBuffer.sampleRate;
    const { first, length } = cutFrames(startTime, endTime, rate);
    const channels = audioBuffer.numberOfChannels;
    const cut = this.audioContext
      ? this.audioContext.createBuffer(channels, length, rate)
      : new AudioBuffer({ numberOfChannels: channels, length, sampleRate: rate });
    const sources = Array.from({ length: channels }, (_, c) => audioBuffer.getChannelData(c));
    const available = Math.max(0, Math.min(length, sources[0].length - first));
    const copy = (from, to) => {
      sources.forEach((source, c) => cut.copyToChannel(source.subarray(first + from, first + to), c, from));
    };
    if (!sliced) {
      copy(0, available);
      return cut;
    }
    return inTasks(available, copy).then(() => cut);
  },

  /** Uploads a WAV Blob through a presigned address; resolves to its public address. */
  async uploadCroppedAudio(wavBlob, type) {
    const fileName = `cropped_${type}_${Date.now()}.wav`;
    const answer = await fetch('/api/get-s3-upload-url', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ fileName, fileType: 'audio/wav' }),
    });
    if (!answer.ok) {
      console.warn('🔀 Upload address refused:', await answer.text().catch(() => ''));
      throw new Error('Failed to get upload URL');
    }
    const { uploadUrl, publicUrl } = await answer.json();
    const put = await fetch(uploadUrl, { method: 'PUT', headers: { 'Content-Type': 'audio/wav' }, body: wavBlob });
    if (!put.ok) throw new Error('Failed to upload cropped audio to S3');
    return publicUrl;
  },
};
