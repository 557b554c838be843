// Stem list members of the application object: building the cards, drawing their waveforms,
// filling the stem cache, and the page's toast function. Playback lives in stemPlayer.js.
import { buildMissingCard, buildSeparationButton, buildStemCard } from './stemCards.js';
import { fetchStemBlob, isStemFetched } from './stemFetches.js';
import { DEFAULT_STEM_COLOR, STEM_ROWS, stemRow } from './stemTable.js';
import { sizeCanvasForDrawing } from '../waveform/canvasSize.js';
import { drawFilledOutline } from '../waveform/outlineDrawing.js';
import { levelsOutline } from '../waveform/stemGeometry.js';

/** The further separation each of three cards offers, and the members of subsystem 4 it uses. */
const SEPARATIONS = {
  vocals: {
    kind: 'vocals-sep', action: 'vocal-separation', word: 'Vocals', tooltip: 'LEAD VOCAL & BACKING VOCAL',
    kept: 'savedVocalStems', view: 'displayVocalStems', confirm: 'showVocalSeparationConfirm',
  },
  drums: {
    kind: 'drums-sep', action: 'drum-separation', word: 'Drums', tooltip: 'KICK, SNARE, HI-HAT, TOMS & CYMBALS',
    kept: 'savedDrumStems', view: 'displayDrumStems', confirm: 'showDrumSeparationConfirm',
  },
  other: {
    kind: 'instruments-sep', action: 'instrument-separation', word: 'Instruments', mobileWord: 'Ensemble',
    tooltip: 'GUITARS, KEYS, PIANO, STRINGS & WIND', kept: 'savedInstrumentStems',
    view: 'displayInstrumentStems', confirm: 'showInstrumentSeparationConfirm',
  },
};

const hasKept = (value) => !!value && typeof value === 'object' && Object.keys(value).length > 0;

// An instrument job that isolated nothing still leaves a result, whose view reopens empty.
const isKept = (name, value) => (name === 'other' ? value !== null && typeof value === 'object' : hasKept(value));

const byId = (id) => document.getElementById(id);

// The stem map a list was built from, kept on its first card: a sub-stem view or a later list
// replaces that card, and a card made afterwards then has no list of its own to join.
const BUILT_FROM = Symbol('builtFrom');

export const stemListMembers = {
  /** Builds the stem list for the current stem map; the stem cache fills afterwards. */
  async displayStems() {
    const list = byId('stemsList');
    if (!list) return;
    this.stopStemPositionUpdates();
    for (const audio of list.querySelectorAll('audio')) audio.pause();
    list.replaceChildren();
    const back = byId('backToAppContainer');
    if (back) back.style.display = 'block';

    const headline = document.querySelector('#loadingContainer .loading-text');
    if (headline) headline.textContent = 'Quillating your audio...';
    const status = byId('loadingProgress');
    if (status) status.textContent = 'Loading waveforms...';
    const fill = byId('progressFill');
    if (fill) fill.style.width = '95%';
    this.updateVisualizationProgress?.({ type: 'processing', progress: 95, details: 'Loading waveforms...' });

    this.updateStemFormats();

    const stems = this.stems && typeof this.stems === 'object' ? this.stems : {};
    const missing = [];
    for (const row of STEM_ROWS) {
      const url = typeof stems[row.name] === 'string' ? stems[row.name] : '';
      if (row.name === 'drumless' && !url) continue;
      if (!url) {
        list.append(buildMissingCard(row));
        missing.push(row.name);
        continue;
      }
      this.appendAvailableStemCard(list, row, url);
    }
    if (list.firstElementChild) list.firstElementChild[BUILT_FROM] = stems;
    if (missing.length) this.showMessage(`Some stems are not available: ${missing.join(', ')}`, 'warning');

    // One layout pass on the next frame, so the new buttons take clicks at once.
    requestAnimationFrame(() => void list.offsetHeight);
    this.fillStemCache(stems);
  },

  /** Adds the drumless card, mixed after the list was built, to the list of the stem map holding it. */
  addDrumlessCard() {
    const list = byId('stemsList');
    const url = this.stems?.drumless;
    if (!list || typeof url !== 'string' || !url || list.firstElementChild?.[BUILT_FROM] !== this.stems) return;
    if (list.querySelector('#stem-wave-drumless')) return;
    this.appendAvailableStemCard(list, stemRow('drumless'), url); // the last card in card order
  },

  /** Appends an available card to `list` and draws its waveform; a drawing failure is logged. */
  appendAvailableStemCard(list, row, url) {
    list.append(this.buildAvailableStemCard(row, url));
    try {
      this.drawStemWaveform(row.name, row.color, url);
    } catch (error) {
      console.error(`🎨 Could not draw the ${row.name} waveform:`, error);
    }
  },

  /** One available card with its play, seek, download, format and separation wiring. */
  buildAvailableStemCard(row, url) {
    const { name } = row;
    const card = buildStemCard(row, url, this.stemFormats?.[name], this.buildSeparationFor(name, url), {
      play: () => this.playStemDirect(name, url),
      seek: (event) => this.seekStem(event, name),
      download: () => this.downloadStemDirect(name, url),
      format: (value) => this.setDownloadFormat(name, value),
    });
    const audio = card.querySelector('audio');
    this.watchStemAudio(name, audio);
    // The stem's bytes cross the network once: a player whose file is held or on its way
    // takes the local copy (the preload points it there) instead of loading the address itself.
    const local = this.stemBlobUrls?.[name];
    if (local) audio.src = local;
    else if (isStemFetched(url)) audio.preload = 'none';
    return card;
  },

  /** The separation button of a card in its current state, or null for cards without one. */
  buildSeparationFor(name, url) {
    const sep = SEPARATIONS[name];
    if (!sep) return null;
    const kept = isKept(name, this[sep.kept]);
    const none = !kept && name === 'other' && !!this.noInstrumentsDetected;
    const state = kept ? 'view' : none ? 'disabled' : 'offer';
    const spec = {
      kind: sep.kind,
      action: sep.action,
      lines: [kept ? 'Separated' : none ? 'No' : 'Separate', sep.word],
      mobileLine: sep.mobileWord,
      tooltip: none ? 'NO INSTRUMENTS DETECTED' : sep.tooltip,
      state,
      url,
      originalUrl: name === 'vocals' ? this.originalUploadUrl || '' : undefined,
    };
    if (state === 'disabled') return buildSeparationButton(spec, null);
    const button = buildSeparationButton(spec, () => {
      const method = kept ? sep.view : sep.confirm;
      if (typeof this[method] !== 'function') {
        console.warn(`🔀 ${method} is not available`);
        return;
      }
      if (kept) this[method](this[sep.kept]);
      else if (name === 'vocals') this[method](this.originalUploadUrl || button.dataset.originalUrl);
      else this[method](button.dataset.url);
    });
    return button;
  },

  /** Replaces the stem cache and fills it with every stem of `stems` that answers OK. */
  fillStemCache(stems) {
    // This batch writes only into its own map: a later list's cache never gets its files.
    const cache = Object.create(null);
    this.stemCache = cache;
    const fetches = Object.entries(stems)
      .filter(([, url]) => typeof url === 'string' && url)
      .map(async ([name, url]) => {
        try {
          cache[name] = await fetchStemBlob(url);
        } catch (error) {
          console.warn(`📦 Could not cache the ${name} stem:`, error);
        }
      });
    return Promise.all(fetches);
  },

  /** Draws a stem's waveform from its levels, or the placeholder; `stemUrl` is never fetched. */
  // eslint-disable-next-line no-unused-vars
  drawStemWaveform(name, color = DEFAULT_STEM_COLOR, stemUrl = null) {
    const box = byId(`stem-wave-${name}`);
    const canvas = box?.querySelector('canvas');
    if (!canvas) return;
    const { width, height } = box.getBoundingClientRect();
    const ctx = sizeCanvasForDrawing(canvas, width, height);
    if (!ctx) return;
    ctx.clearRect(0, 0, width, height);
    const levels = this.waveformData?.[name];
    if (Array.isArray(levels) || ArrayBuffer.isView(levels)) {
      this.drawWaveformFromData(ctx, levels, { width, height }, color);
    } else if (typeof this.drawPlaceholderWaveform === 'function') {
      this.drawPlaceholderWaveform(name, color);
    }
  },

  /** Draws levels as one filled and stroked shape into a context of `rect`'s size (CSS px). */
  drawWaveformFromData(ctx, waveformData, rect, color) {
    drawFilledOutline(ctx, levelsOutline(waveformData, rect.width, rect.height), rect.height, color);
  },

  /** The page's toast function: returns at once and shows nothing; the text goes to the log. */
  showMessage(text, type = 'info') {
    console.log(`💬 [${type}] ${text}`);
  },
};

/** The stem list's part of `resetApp`: the cards go, and their audio elements with them. */
export const stemListReset = {
  elements() {
    const list = byId('stemsList');
    if (list) list.innerHTML = '';
  },
};
