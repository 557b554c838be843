// Result view members of the application object: the drum, vocal and instrument sub-stems of a
// finished job, kept for the stem list to reopen, with their waveforms (computed once per song),
// playback of one sub-stem at a time, seeking and downloads.
import { sizeCanvasForDrawing } from '../waveform/canvasSize.js';
import { saveBlobAs } from './linkDownload.js';
import { element, setButtonIcon } from './stemCards.js';
import {
  DRUM_KINDS, INSTRUMENT_KINDS, VOCAL_KINDS, outputAddresses, subStemLevels,
} from './subSeparationRules.js';
import { fetchAndDecode } from './subStemDecode.js';

const POSITION_INTERVAL_MS = 50;
const REVEAL_DELAY_MS = 300;

/** Per view: where its result and levels are kept, its rows, ids and looks. */
const VIEWS = {
  drums: {
    kept: 'savedDrumStems', cache: 'drumWaveformData', rows: DRUM_KINDS, prefix: 'drum',
    title: ['h3', 'sub-stems-title drums', 'DRUM STEMS'], cardClass: 'stem-item drum-stem-item',
    downloadClass: 'stem-btn drum-download', backClass: 'drums', gradientPlay: true, progress: true,
  },
  vocals: {
    kept: 'savedVocalStems', cache: 'vocalWaveformData', rows: VOCAL_KINDS, prefix: 'vocal',
    title: ['h3', 'sub-stems-title vocals', 'VOCAL STEMS'], cardClass: 'stem-item vocal-stem-item',
    downloadClass: 'stem-btn vocal-download', backClass: 'vocals', gradientPlay: true, progress: true,
  },
  instruments: {
    kept: 'savedInstrumentStems', cache: 'instrumentWaveformData', rows: INSTRUMENT_KINDS, prefix: 'instrument',
    title: ['div', 'sub-stems-title instruments', 'Isolated Instruments'], cardClass: 'stem-item',
    downloadClass: 'stem-btn instrument-download', backClass: 'instruments', gradientPlay: false, progress: false,
  },
};

const byId = (id) => document.getElementById(id);
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));

function icon(name) {
  return element('span', 'material-icons', { textContent: name });
}

const hasEntries = (cache) => !!cache && typeof cache === 'object' && Object.keys(cache).length > 0;

const knownDuration = (audio) => (Number.isFinite(audio?.duration) && audio.duration > 0 ? audio.duration : 0);

/** The play button of the card that holds `audio`. */
const playButtonOf = (audio) => audio?.closest('.stem-item')?.querySelector('.stem-play-btn') ?? null;

function showMarks(prefix, key, percent) {
  const playhead = byId(`${prefix}-playhead-${key}`);
  if (playhead) playhead.style.left = `${percent}%`;
  const progress = byId(`${prefix}-progress-${key}`);
  if (progress) progress.style.width = `${percent}%`;
}

/** The click's place in the waveform box as a fraction of its width. */
function clickFraction(event, box) {
  const rect = box.getBoundingClientRect();
  return rect.width > 0 ? Math.min(1, Math.max(0, (event.clientX - rect.left) / rect.width)) : 0;
}

/** Bars of `levels` across a canvas area `width` × `height`, centred, as one path. */
function fillLevelBars(ctx, levels, width, height, color) {
  const n = levels.length;
  const step = width / n;
  const barWidth = Math.max(1, step - 1);
  ctx.beginPath();
  for (let i = 0; i < n; i++) {
    const bar = (Number(levels[i]) || 0) * 0.8 * height;
    ctx.rect(i * step, (height - bar) / 2, barWidth, bar);
  }
  ctx.fillStyle = color;
  ctx.fill();
}

function buildCard(view, row, address, handlers) {
  const { prefix } = view;
  const key = row.key;
  const card = element('div', view.cardClass);

  const play = element('button', 'stem-btn stem-play-btn');
  play.dataset.stem = key;
  if (view.gradientPlay) {
    play.dataset.url = address;
    play.style.background = `linear-gradient(135deg, ${row.color}, ${row.color}dd)`;
  } else {
    play.style.background = row.color;
  }
  play.append(icon('play_arrow'));
  play.addEventListener('click', handlers.play);

  const info = element('div', 'stem-info');
  const name = element('div', 'stem-name', { textContent: row.label });
  name.style.color = row.color;
  const box = element('div', 'stem-waveform', { id: `${prefix}-wave-${key}` });
  const canvas = element('canvas');
  if (prefix === 'instrument') {
    canvas.id = `instrument-canvas-${key}`;
    Object.assign(canvas.style, { width: '100%', height: '100%' });
  }
  box.append(canvas);
  if (view.progress) box.append(element('div', 'stem-progress', { id: `${prefix}-progress-${key}` }));
  box.append(element('div', 'stem-playhead', { id: `${prefix}-playhead-${key}` }));
  box.addEventListener('click', handlers.seek);
  info.append(name, box);

  const controls = element('div', 'stem-controls');
  const group = element('div', 'download-group');
  const download = element('button', view.downloadClass);
  Object.assign(download.dataset, { stem: key, url: address, action: 'download' });
  download.append(icon('download'));
  download.addEventListener('click', handlers.download);
  group.append(download, element('span', 'format-label', { textContent: 'WAV' }));
  controls.append(group);

  const audio = element('audio', '', { id: `${prefix}-audio-${key}`, preload: 'auto', crossOrigin: 'anonymous' });
  audio.src = address;
  audio.addEventListener('ended', handlers.ended);

  card.append(play, info, controls, audio);
  return card;
}

export const subStemViewsMembers = {
  /** Keeps the drum job's outputs and shows them. */
  displayDrumStems(outputs) { return this.openSubStemView('drums', outputs); },

  /** Keeps the vocal job's outputs and shows them. */
  displayVocalStems(outputs) { return this.openSubStemView('vocals', outputs); },

  /** Keeps the isolated instruments and shows them. */
  displayInstrumentStems(outputs) { return this.openSubStemView('instruments', outputs); },

  /** Opens a result view; waits for levels once per song and 300 ms before it shows. */
  async openSubStemView(kind, outputs) {
    const view = VIEWS[kind];
    const ticket = this.subJobTicket();
    const kept = outputs !== null && typeof outputs === 'object' ? outputs : {};
    this[view.kept] = kept;
    const addresses = outputAddresses(kind, kept);

    const cached = hasEntries(this[view.cache]);
    const status = byId('loadingProgress');
    if (status && (kind !== 'instruments' || !cached)) status.textContent = 'Loading waveforms...';
    if (!cached) {
      const levels = await this.computeSubStemLevels(addresses);
      if (!this.isCurrentSubJob(ticket)) return;
      this[view.cache] = levels;
    }
    this.updateInstrumentProgress('Complete!', 100);
    await wait(REVEAL_DELAY_MS);
    if (!this.isCurrentSubJob(ticket)) return;

    byId('loadingContainer')?.classList.remove('active');
    byId('stemsContainer')?.classList.add('active');
    byId('quillorbitApp')?.classList.remove('processing');
    const backToApp = byId('backToAppContainer');
    if (backToApp) backToApp.style.display = 'none';
    this.stopSubStemPlayback();

    const list = byId('stemsList');
    if (!list) return;
    for (const audio of list.querySelectorAll('audio')) audio.pause();
    list.replaceChildren();
    const back = element('button', `back-to-stems-btn ${view.backClass}`);
    back.append(icon('arrow_back'), 'Back to Main Stems');
    back.addEventListener('click', () => this.displayStems());
    const [tag, titleClass, titleText] = view.title;
    list.append(back, element(tag, titleClass, { textContent: titleText }));

    for (const row of view.rows) {
      const address = addresses[row.key];
      if (typeof address !== 'string' || !address) continue;
      list.append(buildCard(view, row, address, this.subStemHandlers(kind, row.key, address)));
      this.drawSubStemWaveform(kind, row.key, row.color);
    }

    if (kind === 'instruments') {
      // Makes the browser control repaint the new cards at once.
      const container = byId('stemsContainer');
      await nextFrame();
      if (container) container.style.opacity = '0.99';
      await nextFrame();
      if (container) container.style.opacity = '1';
    }
  },

  /** Levels of every address, fetched and decoded side by side; failures leave their key out. */
  async computeSubStemLevels(addresses) {
    const levels = {};
    await Promise.all(Object.entries(addresses).map(async ([key, address]) => {
      if (typeof address !== 'string' || !address) return;
      try {
        const buffer = await fetchAndDecode(this.audioContext, address);
        levels[key] = subStemLevels(buffer.getChannelData(0));
      } catch (error) {
        console.warn(`🔀 No waveform for ${key}:`, error);
      }
    }));
    return levels;
  },

  /** The card handlers of one sub-stem. */
  subStemHandlers(kind, key, address) {
    const audioOf = () => byId(`${VIEWS[kind].prefix}-audio-${key}`);
    if (kind === 'drums') {
      return {
        play: () => this.playDrumStem(key, address),
        seek: (event) => this.seekDrumStem(event, key),
        download: () => this.downloadDrumStem(key, address),
        ended: () => {
          setButtonIcon(playButtonOf(audioOf()), 'play_arrow');
          byId(`drum-playhead-${key}`)?.classList.remove('active');
          if (this.currentDrumStem === key) this.currentDrumStem = null;
          clearInterval(this.drumPositionInterval);
          this.drumPositionInterval = null;
        },
      };
    }
    if (kind === 'vocals') {
      return {
        play: () => this.playVocalStem(key, address),
        seek: (event) => this.seekVocalStem(event, key),
        download: () => this.downloadVocalStem(key, address),
        ended: () => {
          setButtonIcon(playButtonOf(audioOf()), 'play_arrow');
          clearInterval(this.vocalPositionInterval);
          this.vocalPositionInterval = null;
          byId(`vocal-playhead-${key}`)?.classList.remove('active');
          showMarks('vocal', key, 0);
        },
      };
    }
    return {
      play: () => this.playInstrumentStem(key, address),
      seek: (event) => this.seekInstrumentStem(event, key),
      download: () => this.downloadInstrumentStem(key, address),
      ended: () => {
        setButtonIcon(playButtonOf(audioOf()), 'play_arrow');
        byId(`instrument-playhead-${key}`)?.classList.remove('active');
        this.clearInstrumentInterval(key);
      },
    };
  },

  /** Draws one sub-stem's waveform the way its view draws them. */
  drawSubStemWaveform(kind, key, color) {
    if (kind === 'drums') this.drawDrumStemWaveform(key, color);
    else if (kind === 'vocals') this.drawVocalStemWaveform(key, color);
    else this.drawInstrumentWaveform(key, color);
  },

  /** Stops every sub-stem timer and forgets the playing drum sub-stem. */
  stopSubStemPlayback() {
    clearInterval(this.drumPositionInterval);
    clearInterval(this.vocalPositionInterval);
    this.drumPositionInterval = null;
    this.vocalPositionInterval = null;
    this.currentDrumStem = null;
    for (const timer of Object.values(this.instrumentIntervals ?? {})) clearInterval(timer);
    this.instrumentIntervals = {};
  },

  // ---- drums ----

  /** Plays or pauses a drum sub-stem; starting one rewinds the one that played. */
  playDrumStem(name, url) {
    const audio = byId(`drum-audio-${name}`);
    if (!audio) return;
    const current = this.currentDrumStem;
    if (current && current !== name) {
      const other = byId(`drum-audio-${current}`);
      if (other) {
        other.pause();
        other.currentTime = 0;
      }
      byId(`drum-playhead-${current}`)?.classList.remove('active');
      setButtonIcon(playButtonOf(other), 'play_arrow');
    }
    const button = playButtonOf(audio);
    if (audio.paused) {
      audio.play().catch((error) => console.warn(`🔀 Could not play ${name} (${url}):`, error));
      setButtonIcon(button, 'pause');
      byId(`drum-playhead-${name}`)?.classList.add('active');
      this.currentDrumStem = name;
      this.startDrumPositionUpdate(name);
    } else {
      audio.pause();
      setButtonIcon(button, 'play_arrow');
      byId(`drum-playhead-${name}`)?.classList.remove('active');
      this.currentDrumStem = null;
      clearInterval(this.drumPositionInterval);
      this.drumPositionInterval = null;
    }
  },

  /** Moves the drum card's marks with its position every 50 ms. */
  startDrumPositionUpdate(name) {
    clearInterval(this.drumPositionInterval);
    this.drumPositionInterval = setInterval(() => {
      const audio = byId(`drum-audio-${name}`);
      const duration = knownDuration(audio);
      if (duration) showMarks('drum', name, (audio.currentTime / duration) * 100);
    }, POSITION_INTERVAL_MS);
  },

  /** Moves a drum sub-stem to the clicked point; nothing before its length is known. */
  seekDrumStem(event, name) {
    const audio = byId(`drum-audio-${name}`);
    const box = byId(`drum-wave-${name}`);
    const duration = knownDuration(audio);
    if (!box || !duration) return;
    audio.currentTime = clickFraction(event, box) * duration;
  },

  /** Saves a drum sub-stem as "<key>_stem.wav". */
  downloadDrumStem(name, url) {
    return this.downloadSubStem('drum-download', name, url);
  },

  /** Draws a drum sub-stem's levels as an outline; an empty canvas without levels. */
  drawDrumStemWaveform(name, color) {
    const box = byId(`drum-wave-${name}`);
    const canvas = box?.querySelector('canvas');
    if (!canvas) return;
    const { width, height } = box.getBoundingClientRect();
    const ctx = sizeCanvasForDrawing(canvas, width, height);
    const levels = this.drumWaveformData?.[name];
    if (!ctx || !Array.isArray(levels)) return;
    this.drawDrumWaveformFromData(ctx, levels, { width, height }, color);
  },

  /** Draws levels into a prepared context of `rect`'s size, as the stem list does. */
  drawDrumWaveformFromData(ctx, waveformData, rect, color) {
    this.drawWaveformFromData(ctx, waveformData, rect, color);
  },

  // ---- vocals ----

  /** Plays or pauses a vocal sub-stem after stopping every other one. */
  playVocalStem(stemKey, url) {
    const audio = byId(`vocal-audio-${stemKey}`);
    if (!audio) return;
    for (const other of document.querySelectorAll('audio[id^="vocal-audio-"]')) {
      if (other === audio) continue;
      other.pause();
      other.currentTime = 0;
      byId(`vocal-playhead-${other.id.slice('vocal-audio-'.length)}`)?.classList.remove('active');
    }
    for (const button of document.querySelectorAll('.vocal-stem-item .stem-play-btn')) setButtonIcon(button, 'play_arrow');
    clearInterval(this.vocalPositionInterval);
    this.vocalPositionInterval = null;

    const button = playButtonOf(audio);
    if (audio.paused) {
      audio.play().catch((error) => console.warn(`🔀 Could not play ${stemKey} (${url}):`, error));
      setButtonIcon(button, 'pause');
      byId(`vocal-playhead-${stemKey}`)?.classList.add('active');
      this.vocalPositionInterval = setInterval(() => {
        const duration = knownDuration(audio);
        if (duration) showMarks('vocal', stemKey, (audio.currentTime / duration) * 100);
      }, POSITION_INTERVAL_MS);
    } else {
      audio.pause();
      setButtonIcon(button, 'play_arrow');
      byId(`vocal-playhead-${stemKey}`)?.classList.remove('active');
    }
  },

  /** Moves a vocal sub-stem and its marks to the clicked point; nothing before its length is known. */
  seekVocalStem(event, stemKey) {
    const audio = byId(`vocal-audio-${stemKey}`);
    const box = byId(`vocal-wave-${stemKey}`);
    const duration = knownDuration(audio);
    if (!box || !duration) return;
    const fraction = clickFraction(event, box);
    audio.currentTime = fraction * duration;
    showMarks('vocal', stemKey, fraction * 100);
  },

  /** Saves a vocal sub-stem as "<key>_stem.wav". */
  downloadVocalStem(stemKey, url) {
    return this.downloadSubStem('vocal-download', stemKey, url);
  },

  /** Draws a vocal sub-stem's levels as bars at twice the box's size; a faint band without. */
  drawVocalStemWaveform(stemKey, color) {
    const box = byId(`vocal-wave-${stemKey}`);
    const canvas = box?.querySelector('canvas');
    if (!canvas) return;
    const rect = box.getBoundingClientRect();
    canvas.width = Math.round(rect.width * 2);
    canvas.height = Math.round(rect.height * 2);
    Object.assign(canvas.style, { width: '100%', height: '100%' });
    const ctx = canvas.getContext('2d');
    if (!ctx) return;
    const levels = this.vocalWaveformData?.[stemKey];
    if (!Array.isArray(levels) || levels.length === 0) {
      ctx.fillStyle = `${color}40`;
      ctx.fillRect(0, canvas.height * 0.4, canvas.width, canvas.height * 0.2);
      return;
    }
    fillLevelBars(ctx, levels, canvas.width, canvas.height, color);
  },

  // ---- instruments ----

  /** Plays or pauses an isolated instrument; starting one stops the others. */
  playInstrumentStem(instrument, url) {
    const audio = byId(`instrument-audio-${instrument}`);
    if (!audio) return;
    const button = playButtonOf(audio);
    const playhead = byId(`instrument-playhead-${instrument}`);
    if (!audio.paused) {
      audio.pause();
      setButtonIcon(button, 'play_arrow');
      playhead?.classList.remove('active');
      return;
    }
    this.stopAllInstrumentStems();
    audio.play().then(() => {
      setButtonIcon(button, 'pause');
      playhead?.classList.add('active');
      this.startInstrumentPositionUpdate(instrument);
    }, (error) => console.warn(`🔀 Could not play ${instrument} (${url}):`, error));
  },

  /** Stops and rewinds every instrument card. */
  stopAllInstrumentStems() {
    for (const { key } of INSTRUMENT_KINDS) {
      const audio = byId(`instrument-audio-${key}`);
      if (audio && !audio.paused) {
        audio.pause();
        audio.currentTime = 0;
      }
      setButtonIcon(playButtonOf(audio), 'play_arrow');
      const playhead = byId(`instrument-playhead-${key}`);
      if (playhead) {
        playhead.classList.remove('active');
        playhead.style.left = '0%';
      }
      this.clearInstrumentInterval(key);
    }
  },

  /** Moves an instrument's playhead every 50 ms while it plays; the timer ends itself once paused. */
  startInstrumentPositionUpdate(instrument) {
    this.clearInstrumentInterval(instrument);
    this.instrumentIntervals ??= {};
    this.instrumentIntervals[instrument] = setInterval(() => {
      const audio = byId(`instrument-audio-${instrument}`);
      if (!audio || audio.paused) {
        this.clearInstrumentInterval(instrument);
        return;
      }
      const duration = knownDuration(audio);
      const playhead = byId(`instrument-playhead-${instrument}`);
      if (duration && playhead) playhead.style.left = `${(audio.currentTime / duration) * 100}%`;
    }, POSITION_INTERVAL_MS);
  },

  /** Clears an instrument's timer. */
  clearInstrumentInterval(instrument) {
    const timer = this.instrumentIntervals?.[instrument];
    if (timer === undefined) return;
    clearInterval(timer);
    delete this.instrumentIntervals[instrument];
  },

  /** Moves an instrument's playhead to the clicked point at once and starts it when paused. */
  seekInstrumentStem(event, instrument) {
    const audio = byId(`instrument-audio-${instrument}`);
    const box = byId(`instrument-wave-${instrument}`);
    if (!audio || !box) return;
    const fraction = clickFraction(event, box);
    const playhead = byId(`instrument-playhead-${instrument}`);
    if (playhead) playhead.style.left = `${fraction * 100}%`;
    const duration = knownDuration(audio);
    if (duration) audio.currentTime = fraction * duration;
    if (audio.paused) this.playInstrumentStem(instrument, audio.src);
  },

  /** Saves an isolated instrument as "<name>_stem.wav". */
  downloadInstrumentStem(instrument, url) {
    return this.downloadSubStem('instrument-download', instrument, url);
  },

  /** Draws an instrument's levels as bars; random bars without levels. */
  drawInstrumentWaveform(instrument, color) {
    const canvas = byId(`instrument-canvas-${instrument}`);
    const box = byId(`instrument-wave-${instrument}`);
    if (!canvas || !box) return;
    const { width, height } = box.getBoundingClientRect();
    const ctx = sizeCanvasForDrawing(canvas, width, height);
    if (!ctx) return;
    Object.assign(canvas.style, { width: '100%', height: '100%' });
    ctx.clearRect(0, 0, width, height);
    const levels = this.instrumentWaveformData?.[instrument];
    if (Array.isArray(levels) && levels.length) {
      fillLevelBars(ctx, levels, width, height, color);
      return;
    }
    ctx.beginPath();
    for (let i = 0; i < Math.floor(width / 3); i++) {
      const bar = (0.1 + Math.random() * 0.6) * height;
      ctx.rect(i * 3, (height - bar) / 2, 2, bar);
    }
    ctx.fillStyle = color;
    ctx.fill();
  },

  // ---- downloads ----

  /** Fetches a sub-stem and saves the bytes as fetched; an error answer saves nothing. */
  async downloadSubStem(buttonClass, key, url) {
    const button = [...document.querySelectorAll(`.${buttonClass}`)].find((el) => el.dataset.stem === key);
    if (button) {
      setButtonIcon(button, 'hourglass_empty');
      button.disabled = true;
    }
    try {
      const response = await fetch(url);
      if (!response.ok) throw new Error(`HTTP error! status: ${response.status}`);
      const blob = await response.blob();
      const fileName = `${key}_stem.wav`;
      if (this.isCapacitoriOS?.() && navigator.share) {
        await navigator.share({ files: [new File([blob], fileName, { type: blob.type || 'audio/wav' })] });
      } else {
        saveBlobAs(blob, fileName);
      }
    } catch (error) {
      console.error(`🔀 Download of ${key} failed:`, error);
    } finally {
      if (button) {
        setButtonIcon(button, 'download');
        button.disabled = false;
      }
    }
  },
};
