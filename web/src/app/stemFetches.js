// One request and one Blob per stem address: the drumless mix, the stem cache, the background
// preload, the players and the downloads all ask here, and a later asker awaits the first
// request. Each asker keeps its own rules about which run its result belongs to. Where Blobs have
// no byte streams (reading one passes through the page thread), the body is read as it comes, so
// that the mix can sum a stem while the rest of it is on its way, and the Blob is made of the same
// pieces once the body is whole; while the mix runs, it has the page to itself: only its own
// stems are fetched, and no Blob is made.
import { ArrivingFile } from '../audio/arrivingFile.js';
import { blobsHaveByteStreams } from '../audio/framePieces.js';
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

/**
 * Until the answered function is called (holds may overlap), fetches only the addresses in
 * `first` at once, and those asked for once the holds are over; and makes no Blob: each part
 * costs the page thread a copy into shared memory, and each further body its arrival, which the
 * drumless mix needs meanwhile. Bodies that are on their way keep arriving. Where Blobs have byte
 * streams no body passes through the page, and nothing is held.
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

/** A body's pieces gathered into Blob parts of about BLOB_PART_BYTES, a part at a time. */
class BlobParts {
  parts = [];
  #waiting = [];
  #bytes = 0;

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
      this.parts.push(new Blob(this.#waiting.splice(0, count)));
      this.#bytes -= bytes;
      if (all) await nextTask();
    }
  }
}

/**
 * Fetches `url` and answers its body as a Blob of the answer's type. Where Blobs have byte streams
 * the browser keeps the body in its own storage, and the page reads it from there at memory speed.
 * Elsewhere each read of a Blob passes through the page thread: the body is handed to `answered`
 * as an ArrivingFile once the headers are in, read into it, and the Blob put together part by
 * part as the body comes rather than in one long copy at its end.
 */
async function receive(url, answered) {
  if (holds.length && !holds.some((hold) => hold.has(url))) await untilUnheld();
  const response = await fetch(url, { mode: 'cors', cache: 'force-cache' });
  if (!response.ok) throw new Error(`HTTP error! status: ${response.status}`);
  if (blobsHaveByteStreams()) return response.blob();
  const file = new ArrivingFile(announcedLength(response));
  answered(file);
  const blob = new BlobParts();
  try {
    const reader = response.body?.getReader();
    for (;;) {
      const { done, value } = (await reader?.read()) ?? { done: true };
      if (done) break;
      file.append(value);
      blob.add(value);
      await blob.gather(false);
    }
    file.end();
  } catch (error) {
    file.end(error);
    throw error;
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
  const blob = receive(url, answered);
  const entry = { file: Promise.race([file, blob]), blob };
  entry.file.catch(() => {});
  blob.then(() => {
    entry.file = blob; // the pieces go with the last reader that holds the ArrivingFile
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
