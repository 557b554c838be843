// Pure rules of the separation run: which stem maps are usable, the failure event's text, the
// track length recorded in the run history and the stem addresses that go there.

/** The four stems a separation must deliver at least one of. */
export const MAIN_STEMS = Object.freeze(['vocals', 'drums', 'bass', 'other']);

/** Stems whose sum makes the drumless mix. */
export const DRUMLESS_SOURCES = Object.freeze(['vocals', 'bass', 'other']);

export const INVALID_STEMS_MESSAGE = 'Invalid stems result received from processing';

const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

/** Whether a stem map is an object holding at least one of the four main stems. */
export function isUsableStemMap(stems) {
  return isPlainObject(stems) && MAIN_STEMS.some((name) => stems[name]);
}

/** The main stems a usable map lacks (logged, not fatal). */
export function missingMainStems(stems) {
  return MAIN_STEMS.filter((name) => !stems?.[name]);
}

/** Whether the map has the three drumless sources and no drumless stem yet. */
export function wantsDrumlessMix(stems) {
  return isPlainObject(stems) && DRUMLESS_SOURCES.every((name) => stems[name]) && !stems.drumless;
}

const FAILURE_EVENT_TEXTS = [
  ['Server processing failed', 'Server processing error - check model server'],
  ['Network', 'Network error - check server connection'],
];

/** The `message` of the failure event the run sends to its display for an error message. */
export function failureEventMessage(errorMessage) {
  const text = String(errorMessage ?? '');
  for (const [needle, message] of FAILURE_EVENT_TEXTS) if (text.includes(needle)) return message;
  return `Processing error: ${text}`;
}

const roundTo2 = (n) => Math.round(n * 100) / 100;

/** Seconds from a shown duration ("3:25.5", "1:02:03"); null for "Unknown", empty or malformed. */
export function secondsFromDurationText(text) {
  const trimmed = String(text ?? '').trim();
  if (!trimmed || trimmed === 'Unknown') return null;
  const parts = trimmed.split(':');
  if (parts.length < 2 || parts.length > 3) return null;
  const wellFormed = parts.every((p, i) => (i === parts.length - 1 ? /^\d+(\.\d+)?$/ : /^\d+$/).test(p));
  if (!wellFormed) return null;
  const [a, b, c] = parts.map(Number);
  return parts.length === 2 ? a * 60 + b : a * 3600 + b * 60 + c;
}

/**
 * The track length to record: the job's or decoder's duration, else the decoded song's, else
 * the preview's duration text; null when none is known.
 */
export function runDurationSeconds(pendingDuration, bufferDuration, durationText) {
  if (typeof pendingDuration === 'number' && pendingDuration > 0) return roundTo2(pendingDuration);
  if (typeof bufferDuration === 'number' && bufferDuration > 0) return roundTo2(bufferDuration);
  return secondsFromDurationText(durationText);
}

/** The stem map as recorded in the run history: only http(s) addresses (no local blob: mixes). */
export function historyOutputUrls(stems) {
  if (!isPlainObject(stems)) return null;
  const kept = {};
  for (const [name, url] of Object.entries(stems)) {
    if (typeof url === 'string' && /^https?:\/\//i.test(url)) kept[name] = url;
  }
  return kept;
}
