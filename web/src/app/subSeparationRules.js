// Rules of the drum, vocal and instrument separations that need no page: progress estimates,
// time-outs, status addresses, output name mapping, sub-stem levels and the crop window's maths.

/** Song length assumed by the estimates when no song is decoded. */
export const DEFAULT_SONG_SECONDS = 180;

/** Longest stretch a job may process; longer songs pass through the crop window. */
export const MAX_JOB_SECONDS = 600;

/** Shortest stretch the crop window allows. */
export const MIN_CROP_SECONDS = 10;

/** Most levels computed for one sub-stem. */
export const MAX_SUB_STEM_LEVELS = 800;

/** Polling of each job kind: interval and when an unfinished poll ends the job. */
export const POLLING = Object.freeze({
  drums: { intervalMs: 5000, timedOut: ({ elapsedMs }) => Math.floor(elapsedMs / 5000) >= 120, timeout: 'Drum separation timed out' },
  vocals: { intervalMs: 3000, timedOut: ({ elapsedMs }) => elapsedMs >= 600_000, timeout: 'Vocal separation timed out' },
  detection: { intervalMs: 5000, timedOut: ({ polls }) => polls >= 60, timeout: 'Instrument detection timed out' },
  isolation: { intervalMs: 5000, timedOut: ({ polls }) => polls >= 120, timeout: 'Instrument isolation timed out' },
});

const ESTIMATES = {
  drums: { floorSeconds: 15, perMinute: 5 },
  vocals: { floorSeconds: 15, perMinute: 5 },
  detection: { floorSeconds: 5, perMinute: 1.3 },
  isolation: { floorSeconds: 10, perMinute: 3.4 },
};

const eased = (elapsedMs, estimateMs) => {
  const r = Math.min(0.95, elapsedMs / estimateMs);
  return 1 - (1 - r) ** 2;
};

/** The estimated time (ms) of a job kind for a song of `songSeconds` (null: none decoded). */
export function estimateMs(kind, songSeconds) {
  const seconds = Number.isFinite(songSeconds) && songSeconds > 0 ? songSeconds : DEFAULT_SONG_SECONDS;
  const { floorSeconds, perMinute } = ESTIMATES[kind];
  return Math.max(floorSeconds, (seconds / 60) * perMinute) * 1000;
}

/** The whole percentage shown at an unfinished poll `elapsedMs` after polling began. */
export function progressPercent(kind, elapsedMs, songSeconds) {
  const estimate = estimateMs(kind, songSeconds);
  switch (kind) {
    case 'drums': return Math.round(eased(elapsedMs, estimate) * 95);
    case 'vocals': return Math.min(90, Math.round((elapsedMs / estimate) * 85));
    case 'detection': return Math.round(eased(elapsedMs, estimate) * 38);
    case 'isolation': return 50 + Math.round(eased(elapsedMs, estimate) * 45);
    default: throw new Error(`unknown job kind ${kind}`);
  }
}

/** A status address: `path` with the query values in order, each URL-encoded; undefined values left out. */
export function statusAddress(path, params) {
  const query = Object.entries(params)
    .filter(([, value]) => value !== undefined)
    .map(([name, value]) => `${name}=${encodeURIComponent(String(value))}`)
    .join('&');
  return `${path}?${query}`;
}

/** The text of a thrown value: its message, else its JSON when it is an object, else its text form. */
export function failureText(error) {
  if (error && typeof error.message === 'string' && error.message) return error.message;
  if (error !== null && typeof error === 'object') {
    try {
      return JSON.stringify(error);
    } catch {
      return String(error);
    }
  }
  return String(error);
}

/** The message of a FAILED detection answer: an object `error` as JSON, text as is, else the default. */
export function detectionFailure(error) {
  if (error !== null && typeof error === 'object') return JSON.stringify(error);
  return error ? String(error) : 'Instrument detection failed';
}

/** Drum sub-stems in display order with their names and colours. */
export const DRUM_KINDS = Object.freeze([
  { key: 'kick', label: 'Kick', color: '#1565C0' },
  { key: 'snare', label: 'Snare', color: '#1976D2' },
  { key: 'hihat', label: 'Hi-Hat', color: '#2196F3' },
  { key: 'toms', label: 'Toms', color: '#42A5F5' },
  { key: 'cymbals', label: 'Cymbals', color: '#64B5F6' },
]);

/** Vocal sub-stems in display order. */
export const VOCAL_KINDS = Object.freeze([
  { key: 'lead_vocals', label: 'Lead Vocal', color: '#FF5252' },
  { key: 'backing_vocals', label: 'Backing Vocal', color: '#FF8A80' },
]);

/** Isolated instruments in display order; their names are the detection's names. */
export const INSTRUMENT_KINDS = Object.freeze([
  { key: 'guitars', label: 'Guitars', color: '#7B1FA2' },
  { key: 'piano', label: 'Piano', color: '#8E24AA' },
  { key: 'keys', label: 'Keys/Synths', color: '#9C27B0' },
  { key: 'strings', label: 'Strings', color: '#AB47BC' },
  { key: 'wind', label: 'Wind', color: '#BA68C8' },
]);

const aliasTable = (rows) => new Map(Object.entries(rows).flatMap(([key, names]) => names.map((n) => [n, key])));

const DRUM_ALIASES = aliasTable({
  kick: ['kick', 'kick_drum', 'kickdrum', 'bass_drum', 'bassdrum', 'kick drum', 'bass drum'],
  snare: ['snare', 'snare_drum', 'snaredrum', 'snare drum'],
  hihat: ['hihat', 'hi-hat', 'hi_hat', 'hihats', 'hi-hats', 'hi_hats', 'hi hat', 'hi hats'],
  toms: ['toms', 'tom', 'tom_drums', 'tom drums'],
  cymbals: ['cymbals', 'cymbal', 'crash', 'ride'],
});

const VOCAL_ALIASES = aliasTable({
  lead_vocals: ['lead_vocals', 'lead vocal', 'lead', 'lead_vocal', 'main_vocals', 'main vocal', 'main'],
  backing_vocals: ['backing_vocals', 'backing vocal', 'backing', 'backing_vocal', 'background_vocals',
    'background vocal', 'background', 'harmony', 'harmonies'],
});

const ALIASES = { drums: DRUM_ALIASES, vocals: VOCAL_ALIASES };

/** The key of a job's output name: its alias's key, else the lower-cased, trimmed name. */
export function outputKey(kind, name) {
  const clean = String(name).toLowerCase().trim();
  return ALIASES[kind]?.get(clean) ?? clean;
}

/**
 * Key -> address of a job's outputs in the answer's order, a later output of the same key
 * replacing an earlier one; instruments keep their names. Outputs that are not an object give none.
 */
export function outputAddresses(kind, outputs) {
  const found = {};
  if (outputs === null || typeof outputs !== 'object') return found;
  for (const [name, address] of Object.entries(outputs)) {
    const key = kind === 'instruments' ? name : outputKey(kind, name);
    found[key] = address;
  }
  return found;
}

/**
 * Levels of one channel: count = min(length, 800) equal blocks, each the mean absolute sample
 * of its block, all divided by max(largest, 0.01).
 */
export function subStemLevels(samples) {
  const count = Math.min(samples.length, MAX_SUB_STEM_LEVELS);
  const levels = new Array(count).fill(0);
  if (count === 0) return levels;
  const block = Math.floor(samples.length / count);
  let largest = 0;
  for (let i = 0; i < count; i++) {
    let sum = 0;
    const from = i * block;
    for (let j = from; j < from + block; j++) sum += Math.abs(samples[j] ?? 0);
    levels[i] = sum / block;
    if (levels[i] > largest) largest = levels[i];
  }
  const scale = Math.max(largest, 0.01);
  for (let i = 0; i < count; i++) levels[i] /= scale;
  return levels;
}

/** Crop window time: whole minutes, a colon and two-digit whole seconds, both rounded down. */
export function formatCropTime(seconds) {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

/**
 * The selection after a drag step. `drag` = {mode: 'left' | 'right' | 'move', start, end} as
 * they were when the drag began; `at` is the time under the pointer (s) and `shift` the
 * pointer's travel in seconds since the press. Answers {start, end}.
 */
export function dragSelection(drag, current, total, at, shift) {
  let { start, end } = current;
  if (drag.mode === 'left') {
    const s = Math.max(0, Math.min(end - MIN_CROP_SECONDS, at));
    start = end - s <= MAX_JOB_SECONDS ? s : end - MAX_JOB_SECONDS;
  } else if (drag.mode === 'right') {
    const e = Math.min(total, Math.max(start + MIN_CROP_SECONDS, at));
    end = e - start <= MAX_JOB_SECONDS ? e : start + MAX_JOB_SECONDS;
  } else if (drag.mode === 'move') {
    const length = drag.end - drag.start;
    start = drag.start + shift;
    end = drag.end + shift;
    if (start < 0) {
      start = 0;
      end = length;
    }
    if (end > total) {
      end = total;
      start = total - length;
    }
  }
  return { start, end };
}

/**
 * Min/max of each of `columns` columns over `samples` (step = ceil(length / columns)), as
 * a Float32Array of pairs; a column without samples keeps 1 and -1.
 */
export function cropColumns(samples, columns) {
  const out = new Float32Array(columns * 2);
  const step = Math.ceil(samples.length / columns);
  for (let i = 0; i < columns; i++) {
    let min = 1;
    let max = -1;
    const end = Math.min(samples.length, (i + 1) * step);
    for (let j = i * step; j < end; j++) {
      const v = samples[j];
      if (v < min) min = v;
      if (v > max) max = v;
    }
    out[2 * i] = min;
    out[2 * i + 1] = max;
  }
  return out;
}

/** The frames a cut from `startTime` to `endTime` (s) takes at `rate`: {first, length}. */
export function cutFrames(startTime, endTime, rate) {
  const first = Math.floor(startTime * rate);
  return { first, length: Math.floor(endTime * rate) - first };
}
