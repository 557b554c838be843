// Runs the MP3 encoder in the page's workers, one segment of the stem each, side by side; falls
// back to the page thread only when the workers fail, and to WAV without lamejs.
import { audioBufferToMP3, planMp3Segments } from './mp3Encoder.js';
import { Mp3WorkerPool } from './mp3WorkerPool.js';
import { nextTask } from './taskYield.js';

const WORKER_URL = new URL('../workers/mp3EncoderWorker.js', import.meta.url);
const MAX_WORKERS = 6;

/** How many workers share one MP3 encoding: the cores less one for the page, 2 to 6. */
export function mp3WorkerCount() {
  return Math.min(MAX_WORKERS, Math.max(2, (navigator.hardwareConcurrency || 2) - 1));
}

let pool = null;

/** The page's encoder workers, made at the first MP3 encoding and ended with the page. */
function mp3Pool() {
  if (!pool) {
    const ending = pool = new Mp3WorkerPool(WORKER_URL, mp3WorkerCount());
    addEventListener('pagehide', () => {
      ending.end();
      if (pool === ending) pool = null;
    }, { once: true });
  }
  return pool;
}

/**
 * `frames` frames split for `workers` side by side. Segments join on MPEG-1 frames (1152
 * samples), which lamejs writes from 32 kHz up; below that the stem is one segment.
 */
function segmentsFor(frames, sampleRate, workers) {
  return planMp3Segments(frames, sampleRate >= 32000 ? workers : 1);
}

/** Samples copied in one task: large copies into fresh memory would block the page. */
const COPY_CHUNK = 1 << 20;

async function copyInTasks(source, from, to) {
  const out = new Float32Array(to - from);
  for (let at = from; at < to; at += COPY_CHUNK) {
    out.set(source.subarray(at, Math.min(at + COPY_CHUNK, to)), at - from);
    await nextTask();
  }
  return out;
}

async function encodeInWorkers(buffer, lamejsUrl, segments) {
  const count = Math.min(buffer.numberOfChannels, 2);
  const sources = [];
  for (let c = 0; c < count; c++) sources.push(buffer.getChannelData(c));
  const stop = new AbortController();
  const parts = [];
  for (const segment of segments) {
    if (stop.signal.aborted) break;
    // Copies, so that the buffer stays whole for the fallback; the copies move to the worker.
    const channels = [];
    for (const data of sources) channels.push(await copyInTasks(data, segment.from, segment.to));
    const { keepFrom, keepCount } = segment;
    const message = { lamejsUrl, channels, sampleRate: buffer.sampleRate, keepFrom, keepCount };
    parts.push(mp3Pool().encode(message, channels.map((ch) => ch.buffer), stop));
    parts.at(-1).catch(() => {}); // seen by joinParts
  }
  return joinParts(parts);
}

/** The workers' parts joined in order; rejects when one failed (the pool drops the others). */
async function joinParts(parts) {
  // The parts are Blobs made by the workers: joining them copies no bytes on the page.
  return new Blob(await Promise.all(parts), { type: 'audio/mpeg' });
}

/**
 * Encodes a 16-bit WAV held in a Blob (`layout` as its header reader gives it) as MP3 in
 * `workers` segments side by side, by workers that load lamejs from `lamejsUrl`. Each segment's
 * bytes are read from the file in one piece and moved to its worker, which reads the samples out
 * of them, so the page neither decodes nor copies the samples: a worker streaming a Blob itself
 * is served chunk by chunk through the page thread, several times slower. Rejects when a worker
 * fails or the file cannot be read.
 */
export function encodeWavFileMp3OffThread(file, layout, lamejsUrl, workers = mp3WorkerCount()) {
  const url = new URL(lamejsUrl, location.href).href;
  const stop = new AbortController();
  const frameBytes = layout.channels * 2;
  const segmentLayout = { ...layout, dataStart: 0 };
  const parts = segmentsFor(layout.frames, layout.sampleRate, workers).map(async ({ from, to, keepFrom, keepCount }) => {
    const bytes = await file.slice(layout.dataStart + from * frameBytes, layout.dataStart + to * frameBytes).arrayBuffer()
      .catch((error) => { stop.abort(error); throw error; });
    const message = { lamejsUrl: url, file: bytes, layout: segmentLayout, from: 0, to: to - from, keepFrom, keepCount };
    return mp3Pool().encode(message, [bytes], stop);
  });
  for (const part of parts) part.catch(() => {}); // seen by joinParts
  return joinParts(parts);
}

/**
 * Encodes an AudioBuffer as MP3 ("audio/mpeg") in workers that load lamejs from `lamejsUrl`.
 * Without the page's lamejs the answer is the WAV Blob ("audio/wav").
 */
export async function encodeMp3OffThread(buffer, lamejsUrl, workers = mp3WorkerCount()) {
  if (!globalThis.lamejs?.Mp3Encoder || !lamejsUrl) return audioBufferToMP3(buffer);
  try {
    const url = new URL(lamejsUrl, location.href).href;
    return await encodeInWorkers(buffer, url, segmentsFor(buffer.length, buffer.sampleRate, workers));
  } catch (error) {
    console.warn('⚠️ MP3 workers unavailable, encoding on the page:', error);
    return audioBufferToMP3(buffer);
  }
}
