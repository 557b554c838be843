// Song intake members of the application object: wiring the drop zone and file picker,
// accepting a song, and decoding it into `audioBuffer` with the AIFF and WAV fallbacks and the
// silent placeholder. Each intake gets a token; a decode whose token is no longer current (another
// song was taken, or the app was reset and cleared `originalFile`) writes nothing.
import { decodeExtended80 } from '../audio/aiffChunks.js';
import { readHeaderSampleRate } from '../audio/headerSampleRate.js';
import { discardProbe, probeAudioMetadata } from '../audio/mediaProbe.js';
import {
  PLACEHOLDER_RATE, estimateFallbackSeconds, placeholderCapSeconds, placeholderFrames, silentPlaceholder,
} from '../audio/placeholderLength.js';
import { decodeAiffByHand, decodeSong, isAiffExtension } from '../audio/songDecoder.js';
import { formatFileSize, formatSampleRate } from '../audio/songDetailsText.js';
import { fileExtension, isAcceptedAudio } from '../audio/songFile.js';
import { hostHandsOverDrops, takeDroppedFile } from '../shell/hostDrop.js';

const DECODE_DELAY_MS = 100; // lets the file panel paint before the decode takes the thread
const WAV_PROBE_TIMEOUT_MS = 10000;
const AIFF_PLAY_PROBE_TIMEOUT_MS = 2000;
const WAV_EXTENSIONS = ['wav', 'wave'];
const UNSUPPORTED_FILE_TEXT = 'Please select a supported audio file (MP3, WAV, FLAC, M4A, OGG, AIFF)';
const PREVIEW_UNAVAILABLE_TITLE = 'Preview not supported - processing will work';
const EDITABLE_SELECTOR = 'input, textarea, [contenteditable]:not([contenteditable="false"])';

const byId = (id) => document.getElementById(id);

function setText(id, text) {
  const el = byId(id);
  if (el) el.textContent = text;
}

/** True when the processing or the stems screen shows, which the file panel must not join. */
function laterScreenShown() {
  return ['loadingContainer', 'stemsContainer'].some((id) => byId(id)?.classList.contains('active'));
}

/**
 * A context that only decodes, at `sampleRate`: the song and the stems are played by media
 * elements, and an offline context opens no audio device, whose first opening in a session holds
 * the page thread for a long moment.
 */
function decodingOnlyContext(sampleRate) {
  return new OfflineAudioContext({ numberOfChannels: 2, length: 1, sampleRate });
}

function releaseAudioElement(audio) {
  audio.pause();
  if (audio.src.startsWith('blob:')) URL.revokeObjectURL(audio.src);
  audio.remove();
}

export const songIntakeMembers = {
  /** Wires the file intake once the document is parsed, the start button and the resize redraw. */
  initializeUI() {
    const wireIntake = () => this._wireFileIntake();
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wireIntake, { once: true });
    else wireIntake();
    byId('processBtn')?.addEventListener('click', () => this.processSeparation());
    window.addEventListener('resize', () => this.scheduleWaveformRedraw());
  },

  _wireFileIntake() {
    const dropzone = byId('dropzone');
    const input = byId('fileInput');
    if (!dropzone || !input) {
      console.error('Critical UI elements missing!');
      return;
    }
    // The button sits inside the drop zone: stopping the click there opens the picker once.
    const openPicker = (event) => {
      event.preventDefault();
      event.stopPropagation();
      input.click();
    };
    dropzone.addEventListener('click', openPicker);
    dropzone.querySelector('.btn')?.addEventListener('click', openPicker);
    input.addEventListener('change', () => {
      if (input.files?.length) this.loadFile(input.files[0]);
    });
    dropzone.addEventListener('dragover', (event) => {
      event.preventDefault();
      dropzone.classList.add('drag-over');
    });
    dropzone.addEventListener('dragleave', () => dropzone.classList.remove('drag-over'));
    dropzone.addEventListener('drop', (event) => {
      event.preventDefault();
      dropzone.classList.remove('drag-over');
      const file = event.dataTransfer?.files?.[0];
      if (file) this.loadFile(file);
      else if (hostHandsOverDrops()) this._takeHostDrop(input);
    });
    // Dropped anywhere else, a file would open in place of the page: the document refuses it
    // (text fields keep their own drops).
    const refuseDrop = (event) => {
      if (dropzone.contains(event.target) || event.target.closest?.(EDITABLE_SELECTOR)) return;
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = 'none';
    };
    document.addEventListener('dragover', refuseDrop);
    document.addEventListener('drop', refuseDrop);
  },

  /** Has the desktop host hand a drop whose event carried no file to `input`, as if picked there. */
  async _takeHostDrop(input) {
    try {
      input.value = ''; // the same song dropped again still reaches the change listener
      await takeDroppedFile(input.id);
    } catch (error) {
      console.warn('⚠️ The dropped file could not be taken from the desktop host:', error);
    }
  },

  /** Asks the separation client for its status and only logs the answer. */
  async checkServerConnection() {
    try {
      const status = await this.demucsClient.checkServerStatus();
      console.log(`🔌 Separation service ${status.status} (${status.processing_mode || 'CPU_ONLY'})`);
    } catch (error) {
      console.warn('⚠️ Separation service check failed:', error);
    }
  },

  /** Takes one song: shows its panel, starts the preview and, 100 ms later, the decode. */
  async loadFile(file) {
    const extension = fileExtension(file.name);
    if (!isAcceptedAudio(file.type, extension)) {
      this.showMessage(UNSUPPORTED_FILE_TEXT, 'error');
      return;
    }
    const intake = this._beginIntake(file);
    this.forgetSubSeparationResults();
    Object.assign(this, {
      audioBuffer: null, // the previous song's, until this one is decoded
      pendingDuration: null,
      originalFileFormat: extension,
    });
    this._showFileIdentity(file);
    this._showLoadedFileScreen({ qualitySelector: true });
    // The preview element takes the file once the decode has read it (or when played first):
    // the decode shows the same length, and the waveform, and would otherwise wait behind it.
    this.loadAudioFile(file, { sourceLater: true });
    this.showMessage('Loading audio file...', 'info');
    setTimeout(() => this.processAudioForWaveform(file, extension, intake), DECODE_DELAY_MS);
  },

  /** Decodes the song into `audioBuffer` (with fallbacks), then shows its details and waveform. */
  async processAudioForWaveform(file, fileExtension, intake = this._beginIntake(file)) {
    try {
      await this._decodeIntake(file, fileExtension, intake);
    } finally {
      if (this._isCurrentIntake(intake)) this.attachPreviewSource?.();
    }
  },

  async _decodeIntake(file, fileExtension, intake) {
    if (!this._isCurrentIntake(intake)) return;
    if (!this.audioContext) {
      try {
        this.audioContext = decodingOnlyContext(PLACEHOLDER_RATE);
      } catch (error) {
        console.error('🎵 No audio context:', error);
        this.showMessage('Audio not supported in this browser', 'error');
        return;
      }
    }
    try {
      const { headerRate, buffer: decoded } = await decodeSong(file, fileExtension, this.audioContext, (seconds) => {
        if (!this._isCurrentIntake(intake)) return;
        this.pendingDuration = seconds;
        this._showDuration(seconds);
      });
      if (!this._isCurrentIntake(intake)) return;
      this.originalSampleRate = headerRate;
      let seconds = decoded?.duration;
      if (decoded) {
        Object.assign(this, { audioBuffer: decoded, browserPreviewSupported: true, useHTML5Audio: false });
      } else if (isAiffExtension(fileExtension)) {
        seconds = await this.parseAIFFFile(file, fileExtension, intake, true);
      } else if (WAV_EXTENSIONS.includes(fileExtension)) {
        try {
          await this.tryHTML5AudioForWAV(file, intake);
        } catch (probeError) {
          console.warn('🎵 WAV probe failed:', probeError.message);
          this.createFallbackBuffer(file, fileExtension, intake);
        }
      } else {
        this.createFallbackBuffer(file, fileExtension, intake);
      }
      if (!this._isCurrentIntake(intake)) return;
      this._showDecodedSong(file, seconds);
      this.showMessage('File loaded successfully', 'success');
    } catch (error) {
      console.error('🎵 Loading the song failed:', error);
      if (this._isCurrentIntake(intake)) this.showMessage(`Error loading file: ${error.message}`, 'error');
    }
  },

  /** The sample rate in Hz that the file's header states (44100 when it tells nothing). */
  parseFileSampleRate(arrayBuffer, fileExtension) {
    return readHeaderSampleRate(arrayBuffer, fileExtension);
  },

  /** An AIFF 80-bit extended number (ten bytes) as an integer. */
  parseAIFFSampleRate(bytes) {
    return decodeExtended80(ArrayBuffer.isView(bytes) || Array.isArray(bytes) ? bytes : new Uint8Array(bytes));
  },

  /**
   * AIFF the platform refused: decodes it by hand into a placeholder buffer; always resolves, with
   * the song's true length in seconds (the buffer stops at the placeholder cap) or undefined.
   * Told that the platform just refused the file, it does not ask the platform again.
   */
  async parseAIFFFile(file, fileExtension, intake = this._beginIntake(file), refused = false) {
    try {
      if (!refused) {
        const { buffer: decoded } = await decodeSong(file, fileExtension, this.audioContext);
        if (!this._isCurrentIntake(intake)) return undefined;
        if (decoded) {
          Object.assign(this, {
            audioBuffer: decoded, browserPreviewSupported: true, useHTML5Audio: false,
            originalFile: file, originalFileFormat: fileExtension,
          });
          return decoded.duration;
        }
      }
      // The play probe waits on the media stack alone, so it runs while the samples are read.
      const probing = probeAudioMetadata(file, { timeoutMs: AIFF_PLAY_PROBE_TIMEOUT_MS });
      probing.then(discardProbe);
      const { buffer, duration } = await decodeAiffByHand(file, placeholderCapSeconds(window.innerWidth));
      const probe = await probing;
      if (!this._isCurrentIntake(intake)) return undefined;
      const playable = probe.outcome === 'metadata';
      if (playable) {
        const audio = new Audio();
        audio.preload = 'metadata';
        audio.volume = 1;
        audio.src = URL.createObjectURL(file);
        this._keepHtml5Audio(audio);
      }
      Object.assign(this, {
        audioBuffer: buffer, browserPreviewSupported: playable, useHTML5Audio: playable,
        originalFile: file, originalFileFormat: fileExtension,
      });
      const shown = duration.toFixed(1);
      if (playable) this.showMessage(`AIFF loaded - ${shown}s duration - playback and processing ready`, 'success');
      else this.showMessage(`AIFF loaded - ${shown}s duration - processing ready`, 'info');
      return duration;
    } catch (error) {
      console.warn('🎵 AIFF hand decode failed:', error);
      this.createFallbackBuffer(file, fileExtension, intake);
      return undefined;
    }
  },

  /** WAV the platform refused: a silent buffer as long as an audio element says the file is. */
  async tryHTML5AudioForWAV(file, intake = this._beginIntake(file)) {
    const probe = await probeAudioMetadata(file, { timeoutMs: WAV_PROBE_TIMEOUT_MS, crossOrigin: 'anonymous' });
    const fail = (text) => {
      discardProbe(probe);
      throw new Error(text);
    };
    if (probe.outcome === 'error') fail('HTML5 Audio loading failed');
    if (probe.outcome === 'timeout') fail('HTML5 Audio loading timeout');
    const { duration } = probe.audio;
    if (!(Number.isFinite(duration) && duration > 0)) fail('Invalid audio duration');
    if (!this._isCurrentIntake(intake)) {
      discardProbe(probe);
      return;
    }
    let buffer;
    try {
      buffer = silentPlaceholder(placeholderFrames(duration));
    } catch (error) {
      fail(error.message);
    }
    probe.audio.style.display = 'none';
    document.body.appendChild(probe.audio);
    this._keepHtml5Audio(probe.audio);
    Object.assign(this, {
      audioBuffer: buffer, pendingDuration: duration, originalFile: file, originalFileFormat: 'wav',
      useHTML5Audio: true, browserPreviewSupported: true,
    });
  },

  /** Last resort: a silent buffer of the length the file's size suggests; the run still works. */
  createFallbackBuffer(file, fileExtension, intake = this._beginIntake(file)) {
    if (!this._isCurrentIntake(intake)) return null;
    const seconds = estimateFallbackSeconds(file.size, window.innerWidth);
    let buffer = null;
    try {
      buffer = silentPlaceholder(placeholderFrames(seconds));
    } catch (error) {
      console.warn('🎵 No placeholder buffer:', error);
    }
    Object.assign(this, {
      audioBuffer: buffer, originalFile: file, originalFileFormat: fileExtension,
      browserPreviewSupported: false, useHTML5Audio: false,
    });
    this.showMessage(`${fileExtension.toUpperCase()} loaded - preview not available but processing will work`, 'info');
    return buffer;
  },

  /** Starts a new intake; earlier decodes stop writing. */
  _beginIntake(file) {
    this._intakeToken = { file };
    this.originalFile = file;
    return this._intakeToken;
  },

  _isCurrentIntake(intake) {
    return this._intakeToken === intake && this.originalFile === intake.file;
  },

  _keepHtml5Audio(audio) {
    if (this.html5Audio && this.html5Audio !== audio) releaseAudioElement(this.html5Audio);
    this.html5Audio = audio;
  },

  _showFileIdentity(file) {
    setText('fileName', file.name);
    setText('fileSize', formatFileSize(file.size));
  },

  _showDuration(seconds) {
    setText('fileDuration', this.formatTime(seconds));
    setText('totalTime', this.formatTime(seconds));
  },

  _showLoadedFileScreen({ qualitySelector }) {
    // The preview's metadata and the decode may end after the run or the stems took the screen.
    if (laterScreenShown()) return;
    const dropzone = byId('dropzone');
    if (dropzone) dropzone.style.display = 'none';
    byId('audioContainer')?.classList.add('active');
    const selector = byId('qualitySelectorContainer');
    if (qualitySelector && selector) selector.style.display = 'block';
  },

  /** Shows the decoded song's details; `seconds` is its true length where the buffer is shorter. */
  _showDecodedSong(file, seconds) {
    setText('fileName', file.name);
    const buffer = this.audioBuffer;
    if (buffer) {
      const duration = Number.isFinite(seconds) && seconds > 0 ? seconds : buffer.duration;
      this.pendingDuration = duration;
      this._showDuration(duration);
      setText('fileSize', formatFileSize(file.size));
      setText('fileSampleRate', formatSampleRate(this.originalSampleRate, buffer.sampleRate));
    } else {
      this.pendingDuration = null;
      for (const id of ['fileDuration', 'fileSampleRate', 'totalTime']) setText(id, 'Unknown');
    }
    this._showLoadedFileScreen({ qualitySelector: true });
    if (this.browserPreviewSupported === false) this.drawPlaceholderWaveform();
    else this.drawWaveform();
    this._setPreviewAvailable(this.browserPreviewSupported !== false);
  },

  _setPreviewAvailable(available) {
    const playBtn = byId('playBtn');
    if (playBtn) {
      playBtn.disabled = !available;
      playBtn.title = available ? 'Play audio' : PREVIEW_UNAVAILABLE_TITLE;
    }
    const bar = byId('progressBar');
    if (bar) {
      bar.style.pointerEvents = available ? 'auto' : 'none';
      bar.style.opacity = available ? '1' : '0.5';
    }
  },
};

/** The song intake's part of `resetApp`: the song's fields, its off-screen element and the picker. */
export const songIntakeReset = {
  release() {
    if (!this.html5Audio) return;
    releaseAudioElement(this.html5Audio);
    this.html5Audio = null;
  },

  fields() {
    // Clearing `originalFile` also ends the current intake: a decode still running writes nothing.
    Object.assign(this, {
      originalFile: null,
      audioBuffer: null,
      pendingDuration: null,
      useHTML5Audio: false,
      browserPreviewSupported: null,
      originalSampleRate: null,
      originalFileFormat: null,
    });
  },

  elements() {
    const input = byId('fileInput');
    if (input) input.value = '';
  },
};
