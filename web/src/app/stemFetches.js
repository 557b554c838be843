// One request and one Blob per stem address: the drumless mix, the stem cache, the background
// preload, the players and the downloads all ask here, and a later asker awaits the first
// request. Each asker keeps its own rules about which run its result belongs to. Where Blobs have
// no byte streams (reading one passes through the page thread), the body is read as it comes and
// put into the Blob part by part, each piece's memory given back once copied; the mix's own stems
// are also kept readable from their start, so that it can sum them while the rest is on its way.
// While the mix runs, it has the page to itself: only its own stems are fetched, and no Blob is
// made; the other stems follow, one at a time, once its stems are in their Blobs.
import { ArrivingFile } from '../audio/arrivingFile.js';
import { blobsHaveByteStreams } from '../audio/framePieces.js';
import { releaseBytes } from '../audio/releaseBytes.js';
import { nextTask } from '../audio/taskYield.js';

const fetches = new Map(); // address -> {file: Promise<ArrivingFile|Blob>, blob: Promise<Blob>}

/** Bytes gathered before they are put into the Blob: each part costs the page a copy of its own. */
const BLOB_PART_BYTES = 1 << 20;

/** The length a response announces, or null. */
function announcedLength(response) {
  const text = response.headers.get('Content-Length');
  return text !== null && /^\d+$/.test(text.trim()) ? Number(text) : null;
}

const holds = []; // the addresses each hold fetches at once
let unheld = Promise.resolve();
let release = () => {};
/** The Blobs of the fetches a hold let through, until each is made: every byte of them is in the page meanwhile. */
const leading = new Set();
/** Settles once the last body that a hold kept waiting has been received. */
let following = Promise.resolve();

/**
 * Until the answered function is called (holds may overlap), fetches only the addresses in
 * `first` at once, and those asked for once the holds are over and the Blobs of the first are
 * made, one after another; and makes no Blob: each part costs the page thread a copy into shared memory, and each
 * further body its arrival, which the drumless mix needs meanwhile. Bodies that are on their way
 * keep arriving. Where Blobs have byte streams no body passes through the page, and nothing is
 * held.
 */
export function holdStemFetches(first = []) {
  if (blobsHaveByteStreams()) return () => {};
  if (holds.length === 0) unheld = new Promise((resolve) => { release = resolve; });
  const hold = new Set(first);
  holds.push(hold);
  return () => {
    const at = holds.indexOf(hold);
    if (at < 0) return;
    holds.splice(at, 1);
    if (holds.length === 0) release();
  };
}

/** Resolves once no hold is on. */
async function untilUnheld() {
  while (holds.length) await unheld;
}

/** Resolves once no hold is on and the Blobs of the fetches they let through are made (or failed). */
async function untilLed() {
  while (holds.length || leading.size) {
    await untilUnheld();
    await Promise.allSettled([...leading]);
  }
}

/**
 * A body's pieces gathered into Blob parts of about BLOB_PART_BYTES, a part at a time. The pieces
 * are its own: once in a part, a piece's memory is given back, unless an arriving file still
 * lends it to its readers (`file` not yet idle), which then leaves it to the collector.
 */
class BlobParts {
  parts = [];
  #waiting = [];
  #bytes = 0;
  #file;

  constructor(file = null) {
    this.#file = file;
  }

  /** True while pieces wait to be put into a part. */
  get pending() {
    return this.#waiting.length > 0;
  }

  add(piece) {
    this.#waiting.push(piece);
    this.#bytes += piece.length;
  }

  /** Makes parts of the pieces waiting while no hold is on, each in its own task when `all`. */
  async gather(all) {
    while (holds.length === 0 && (all ? this.#waiting.length : this.#bytes >= BLOB_PART_BYTES)) {
      let bytes = 0;
      let count = 0;
      while (count < this.#waiting.length && bytes < BLOB_PART_BYTES) bytes += this.#waiting[count++].length;
      const pieces = this.#waiting.splice(0, count);
      this.parts.push(new Blob(pieces));
      this.#bytes -= bytes;
      if (!this.#file || this.#file.idle) pieces.forEach(releaseBytes);
      if (all) await nextTask();
    }
  }
}

/**
 * Fetches `url` and answers its body as a Blob of the answer's type. Where Blobs have byte streams
 * the browser keeps the body in its own storage, and the page reads it from there at memory speed.
 * Elsewhere each read of a Blob passes through the page thread, and the Blob is put together
 * part by part as the body comes rather than in one long copy at its end. A body that a hold
 * lets through first (the drumless mix's) is also handed to `answered` as an ArrivingFile once
 * the headers are in, readable as it comes until the holds are over; then `handedOver` is
 * called, the file is released, and its pieces go into the Blob.
 */
async function receive(url, answered, handedOver) {
  const arriving = holds.some((hold) => hold.has(url));
  if (!holds.length || arriving) return receiveBody(url, arriving ? answered : null, handedOver);
  // Held, a body waits until the held ones are in their Blobs, and then comes after the others
  // held with it, one at a time: a body that arrives faster than the page copies it queues up in
  // the page's memory meanwhile.
  const before = following;
  let done;
  following = new Promise((resolve) => { done = resolve; });
  try {
    await before;
    await untilLed();
    return await receiveBody(url, null, handedOver);
  } finally {
    done();
  }
}

/** receive's fetch and body; with `answered`, the body is also handed over as an ArrivingFile. */
async function receiveBody(url, answered, handedOver) {
  const response = await fetch(url, { mode: 'cors', cache: 'force-cache' });
  if (!response.ok) throw new Error(`HTTP error! status: ${response.status}`);
  if (blobsHaveByteStreams()) return response.blob();
  const file = answered ? new ArrivingFile(announcedLength(response)) : null;
  if (file) answered(file);
  const blob = new BlobParts(file);
  try {
    const reader = response.body?.getReader();
    for (;;) {
      const { done, value } = (await reader?.read()) ?? { done: true };
      if (done) break;
      file?.append(value);
      blob.add(value);
      await blob.gather(false);
    }
    file?.end();
  } catch (error) {
    file?.end(error);
    throw error;
  }
  await untilUnheld();
  if (file) {
    handedOver();
    file.release();
  }
  while (blob.pending) {
    await untilUnheld();
    await blob.gather(true);
  }
  return new Blob(blob.parts, { type: response.headers.get('Content-Type') ?? '' });
}

function startFetch(url) {
  let answered;
  const file = new Promise((resolve) => { answered = resolve; });
  const entry = {};
  // From the hand-over on, askers of the arriving file wait for the Blob.
  const blob = receive(url, answered, () => { entry.file = blob; });
  if (holds.some((hold) => hold.has(url))) {
    leading.add(blob);
    blob.finally(() => leading.delete(blob)).catch(() => {});
  }
  Object.assign(entry, { file: Promise.race([file, blob]), blob });
  entry.file.catch(() => {});
  blob.then(() => {
    entry.file = blob;
  }, () => {
    if (fetches.get(url) === entry) fetches.delete(url);
  });
  fetches.set(url, entry);
  return entry;
}

/**
 * The stem file at `url` as a Blob, fetched once; rejects on a network failure or a status that
 * is not OK ("HTTP error! status: " and the code). A failed address is asked again next time.
 */
export function fetchStemBlob(url) {
  return (fetches.get(url) ?? startFetch(url)).blob;
}

/**
 * The same fetch as an ArrivingFile once its answer's headers are in (its bytes as they come,
 * readable from the start at once, its size the announced length) where Blobs have no byte
 * streams, or as the Blob once whole.
 * Rejects as fetchStemBlob does when no answer comes; a body that breaks off fails its readers.
 */
export function fetchStemArriving(url) {
  return (fetches.get(url) ?? startFetch(url)).file;
}

/** Answers `blob` for `url` (an object address made of it) from now on, without fetching it. */
export function rememberStemBlob(url, blob) {
  const held = Promise.resolve(blob);
  fetches.set(url, { file: held, blob: held });
}

/** True while the address is being fetched or its Blob is held. */
export function isStemFetched(url) {
  return fetches.has(url);
}

/** Drops every held Blob (a new run's stems have new addresses); pending askers still get theirs. */
export function forgetStemFetches() {
  fetches.clear();
}

/** Starts fetching every address of a stem map, so that later askers find the request running. */
export function startStemFetches(stems) {
  for (const url of Object.values(stems ?? {})) {
    if (typeof url === 'string' && url) fetchStemBlob(url).catch(() => {}); // each asker sees its own failure
  }
}
