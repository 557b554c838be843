// Preview members of the application object: the main waveform, the bar placeholder, preview
// playback through the page's audio element with seeking, `stop`, `formatTime` and the debounced
// redraw after a resize. The geometry is computed in previewGeometry.js; this file only draws.
import { formatTime } from '../audio/songDetailsText.js';
import { DEFAULT_STEM_COLOR, stemRow } from './stemTable.js';
import { sizeCanvasForDrawing } from '../waveform/canvasSize.js';
import { drawFilledOutline, verticalGradient } from '../waveform/outlineDrawing.js';
import { columnExtents, placeholderBars, seekFraction, waveformOutline } from '../waveform/previewGeometry.js';

const WAVE_COLOR = '#4CAF50';
const COLUMNS_PER_PX = 4;
const RESIZE_DEBOUNCE_MS = 250;
const AIFF_PLACEHOLDER_TEXT = "Your browser doesn't support .aiff playback, but stem separation will still work";

const byId = (id) => document.getElementById(id);

function setPlayIcon(name) {
  const icon = byId('playBtn')?.querySelector('.material-icons');
  if (icon) icon.textContent = name;
}

function placeholderText(extension) {
  if (extension === 'aiff' || extension === 'aif') return AIFF_PLACEHOLDER_TEXT;
  return `${extension.toUpperCase()} format - Server will process for playback`;
}

export const previewMembers = {
  /** Draws the main waveform from `audioBuffer`; waits for the canvas to be laid out. */
  drawWaveform() {
    const canvas = byId('waveformCanvas');
    if (!canvas || !this.audioBuffer) return;
    // Measure the canvas as the style sheet lays it out, not at the size of the last drawing.
    canvas.style.removeProperty('width');
    canvas.style.removeProperty('height');
    const { width, height } = canvas.getBoundingClientRect();
    if (!width || !height) {
      this._drawWaveformWhenShown();
      return;
    }
    const ctx = sizeCanvasForDrawing(canvas, width, height);
    if (!ctx) return;
    const extents = columnExtents(this.audioBuffer.getChannelData(0), Math.floor(width * COLUMNS_PER_PX));
    ctx.clearRect(0, 0, width, height);
    drawFilledOutline(ctx, waveformOutline(extents, width, height), height, WAVE_COLOR);
  },

  // One waiting loop at a time; it ends once the canvas has a size or the buffer is gone.
  _drawWaveformWhenShown() {
    if (this._waveformFrame) return;
    this._waveformFrame = requestAnimationFrame(() => {
      this._waveformFrame = null;
      this.drawWaveform();
    });
  },

  /** Draws the bar placeholder into the main canvas, or into a stem card's canvas when named. */
  drawPlaceholderWaveform(name = null, color = WAVE_COLOR) {
    const box = name ? byId(`stem-wave-${name}`) : byId('waveformCanvas')?.parentElement;
    const canvas = name ? box?.querySelector('canvas') : byId('waveformCanvas');
    if (!box || !canvas) return;
    const { width, height } = box.getBoundingClientRect();
    const ctx = sizeCanvasForDrawing(canvas, width, height);
    if (!ctx) return;

    ctx.clearRect(0, 0, width, height);
    ctx.fillStyle = name ? color : verticalGradient(ctx, height, color);
    ctx.shadowColor = color;
    ctx.shadowBlur = 1;
    ctx.beginPath();
    for (const bar of placeholderBars(width, height)) ctx.rect(bar.x, bar.y, bar.width, bar.height);
    ctx.fill();
    ctx.shadowBlur = 0;

    if (name || !this.originalFileFormat) return;
    ctx.font = '14px Arial';
    ctx.fillStyle = 'rgba(255, 255, 255, 0.8)';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(placeholderText(this.originalFileFormat), width / 2, height / 2);
  },

  /**
   * Loads the file into the page's audio element and binds its three listeners. With
   * `sourceLater`, the element takes the file when `attachPreviewSource` is called or the preview
   * is played, whichever comes first: in some engines an element reads a whole local file on the
   * page thread as it loads, and the song's decode comes first.
   */
  loadAudioFile(file, { sourceLater = false } = {}) {
    const audio = byId('mainAudio');
    if (!audio) {
      console.error('Main audio element not found');
      return;
    }
    for (const [event, handler] of Object.entries(this._mainAudioHandlers ?? {})) {
      audio.removeEventListener(event, handler);
    }
    if (audio.src.startsWith('blob:')) URL.revokeObjectURL(audio.src);
    this._dropPreviewSource();
    const source = URL.createObjectURL(file);
    if (sourceLater) {
      if (audio.getAttribute('src')) {
        audio.removeAttribute('src'); // the previous song goes now
        audio.load();
      }
      this._previewSource = { audio, source };
    } else {
      audio.src = source;
    }
    this.originalFile = file;
    this.mainAudioElement = audio;
    setPlayIcon('play_arrow'); // a new source starts paused

    const handlers = {
      loadedmetadata: () => {
        const { duration } = audio;
        this._showFileIdentity(file);
        this._showDuration(duration);
        this.pendingDuration = Number.isFinite(duration) ? duration : null;
        this._showLoadedFileScreen({ qualitySelector: false });
        if (this.audioBuffer) this.drawWaveform();
      },
      timeupdate: () => {
        const { duration, currentTime } = audio;
        if (!Number.isFinite(duration) || duration === 0) return;
        const percent = `${(currentTime / duration) * 100}%`;
        const fill = byId('progressFill');
        if (fill) fill.style.width = percent;
        const playhead = byId('playbackPosition');
        if (playhead) playhead.style.left = percent;
        const time = byId('currentTime');
        if (time) time.textContent = this.formatTime(currentTime);
      },
      ended: () => setPlayIcon('play_arrow'),
    };
    for (const [event, handler] of Object.entries(handlers)) audio.addEventListener(event, handler);
    this._mainAudioHandlers = handlers;
  },

  /** Gives the preview element the file that `loadAudioFile` held back, if any. */
  attachPreviewSource() {
    const held = this._previewSource;
    this._previewSource = null;
    if (held) held.audio.src = held.source;
  },

  /** Forgets a held-back file without giving it to the element. */
  _dropPreviewSource() {
    if (this._previewSource) URL.revokeObjectURL(this._previewSource.source);
    this._previewSource = null;
  },

  /** Plays or pauses the preview; the icon follows at once and goes back if playback is refused. */
  toggleMainAudio() {
    const audio = this.mainAudioElement;
    if (!audio) return;
    this.attachPreviewSource();
    if (!audio.paused) {
      audio.pause();
      setPlayIcon('play_arrow');
      return;
    }
    setPlayIcon('pause');
    audio.play()?.catch((error) => {
      console.warn('🎵 Preview playback refused:', error?.message ?? error);
      if (this.mainAudioElement === audio && audio.paused) setPlayIcon('play_arrow');
    });
  },

  /** Seeks the preview to the clicked point of the waveform box; the play state stays. */
  seekMainAudio(event) {
    const audio = this.mainAudioElement;
    if (!audio || !Number.isFinite(audio.duration) || audio.duration <= 0) return;
    const box = event.currentTarget instanceof Element ? event.currentTarget : byId('waveformCanvas')?.parentElement;
    if (!box) return;
    const rect = box.getBoundingClientRect();
    audio.currentTime = seekFraction(event.clientX, rect.left, rect.width) * audio.duration;
  },

  /** Silences the preview and resets its button and bookkeeping. */
  stop() {
    const audio = this.mainAudioElement;
    if (audio && !audio.paused) {
      audio.pause();
      audio.currentTime = 0;
    }
    if (this.useHTML5Audio && this.html5Audio) {
      this.html5Audio.pause();
      this.html5Audio.currentTime = 0;
    } else if (this.currentSource) {
      try {
        this.currentSource.stop();
      } catch {
        // already stopped
      }
      this.currentSource = null;
    }
    this.isPlaying = false;
    this.startTime = 0;
    this.pauseTime = 0;
    setPlayIcon('play_arrow');
  },

  /** A time as minutes and two-digit seconds ("1:15"). */
  formatTime(seconds) {
    return formatTime(seconds);
  },

  /** Redraws the waveforms 250 ms after the last of a burst of resize events. */
  scheduleWaveformRedraw() {
    clearTimeout(this._resizeRedrawTimer);
    this._resizeRedrawTimer = setTimeout(() => this.redrawWaveforms(), RESIZE_DEBOUNCE_MS);
  },

  /** Draws the main waveform and every listed stem's waveform again at the current size. */
  redrawWaveforms() {
    this._resizeRedrawTimer = null;
    if (this.audioBuffer) this.drawWaveform();
    if (typeof this.drawStemWaveform !== 'function') return;
    for (const [name, url] of Object.entries(this.stems ?? {})) {
      if (byId(`stem-wave-${name}`)) this.drawStemWaveform(name, stemRow(name)?.color ?? DEFAULT_STEM_COLOR, url);
    }
  },
};

/** The preview's part of `resetApp`: silenced, its element emptied, its canvas and times cleared. */
export const previewReset = {
  silence() {
    this.stop();
  },

  release() {
    this._dropPreviewSource();
    const audio = byId('mainAudio');
    if (audio) {
      for (const [event, handler] of Object.entries(this._mainAudioHandlers ?? {})) {
        audio.removeEventListener(event, handler);
      }
      audio.pause();
      if (audio.getAttribute('src')) {
        if (audio.src.startsWith('blob:')) URL.revokeObjectURL(audio.src);
        audio.removeAttribute('src');
      }
      audio.currentTime = 0;
      audio.load();
    }
    this.mainAudioElement = null;
    this._mainAudioHandlers = null;
  },

  fields() {
    Object.assign(this, { isPlaying: false, pauseTime: 0, startTime: 0, currentSource: null });
  },

  elements() {
    const playhead = byId('playbackPosition');
    if (playhead) playhead.style.left = '0%';
    // A backing size of 0 by 0 makes the next song's drawing start afresh.
    const canvas = byId('waveformCanvas');
    if (canvas) {
      canvas.width = 0;
      canvas.height = 0;
      canvas.style.removeProperty('width');
      canvas.style.removeProperty('height');
    }
    for (const id of ['currentTime', 'totalTime']) {
      const el = byId(id);
      if (el) el.textContent = '0:00';
    }
  },
};
