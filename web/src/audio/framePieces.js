// Reading a long stretch of a file without holding the whole file: a Blob is streamed into one
// reused buffer where the platform has byte streams (one request to the browser's storage, not
// one per slice), else read a few MiB a slice, the next slice asked for while one is taken; an
// ArrayBuffer is walked, a file still arriving read as its pieces come. Audio frames are then cut
// out of those bytes, each where it lies; only a frame split between two pieces is put together.
import { ArrivingFile } from './arrivingFile.js';
import { releaseBytes } from './releaseBytes.js';
import { FRAMES_PER_TASK, nextTask } from './taskYield.js';

/** Largest buffer a Blob is read into: a few tasks' worth of frames. */
const READ_BUFFER_BYTES = 1 << 22;

/**
 * Blob streams being read. Once only a pending read's own promises lead to a stream, Chromium may
 * collect the stream, and the read then never settles; held here, each lives until its reading ends.
 */
const streamsInRead = new Set();

let byteStreams = null;

/**
 * True where a Blob's stream is a byte stream: there a Blob reads at memory speed. Elsewhere its
 * reader hands out chunks of the platform's choosing, which can take the page thread for long
 * stretches as they come in (WebKit delivers 8 MiB at a time); slices of our own size do not.
 */
export function blobsHaveByteStreams() {
  if (byteStreams === null) {
    try {
      new Blob().stream().getReader({ mode: 'byob' }).releaseLock();
      byteStreams = true;
    } catch {
      byteStreams = false;
    }
  }
  return byteStreams;
}

/**
 * Bytes `start` to `end` of a Blob, an ArrayBuffer or an ArrivingFile (as far as it goes) as
 * consecutive Uint8Array pieces, each a whole number of `granule` bytes where the source allows.
 * A piece is only good until the next one is asked for: its memory may be read into again, or
 * given back. Rejects when the source cannot be read.
 */
async function* bytePieces(source, start, end, granule = 1) {
  if (source instanceof ArrivingFile) {
    yield* arrivingPieces(source, start, end);
  } else if (!(source instanceof Blob)) {
    yield new Uint8Array(source, start, Math.max(0, Math.min(end, source.byteLength) - start));
  } else if (blobsHaveByteStreams()) {
    yield* streamPieces(source, start, Math.min(end, source.size));
  } else {
    yield* slicePieces(source, start, Math.min(end, source.size), granule);
  }
}

/** The pieces of a file still arriving, cut to bytes `start` to `end`. */
async function* arrivingPieces(file, start, end) {
  let at = 0; // the file's offset of the next piece
  for await (const piece of file.chunks()) {
    const from = Math.max(0, start - at);
    const to = Math.min(piece.length, end - at);
    at += piece.length;
    if (from < to) yield piece.subarray(from, to);
    if (at >= end) return;
  }
}

/** A Blob with a byte stream: read into one buffer again and again (each chunk in fresh memory costs more than its reading). */
async function* streamPieces(blob, start, end) {
  if (end <= start) return;
  const stream = blob.slice(start, end).stream();
  streamsInRead.add(stream);
  const reader = stream.getReader({ mode: 'byob' });
  let buffer = new ArrayBuffer(Math.min(READ_BUFFER_BYTES, end - start));
  let done = false;
  try {
    while (!done) {
      const read = await reader.read(new Uint8Array(buffer));
      done = read.done;
      if (read.value) {
        buffer = read.value.buffer;
        if (read.value.length) yield read.value;
      }
    }
  } finally {
    if (!done) reader.cancel().catch(() => {});
    streamsInRead.delete(stream);
  }
}

/**
 * A Blob without byte streams: slices of whole granules, the next asked for while one is taken,
 * each slice's memory given back once it has been taken.
 */
async function* slicePieces(blob, start, end, granule) {
  const step = Math.max(1, Math.floor(READ_BUFFER_BYTES / granule)) * granule;
  const read = (at) => {
    if (at >= end) return null;
    const bytes = blob.slice(at, Math.min(at + step, end)).arrayBuffer();
    bytes.catch(() => {}); // a failure is seen where the slice is awaited
    return bytes;
  };
  let next = read(start);
  for (let at = start; next; at += step) {
    const bytes = new Uint8Array(await next);
    next = read(at + step);
    try {
      yield bytes;
    } finally {
      releaseBytes(bytes);
    }
  }
}

/**
 * Bytes `start` to `end` of a Blob, an ArrayBuffer or an ArrivingFile as consecutive pieces of
 * whole frames of `frameBytes` bytes, each frame where it lies: only a frame split between two of
 * the source's pieces is put together. A trailing partial frame is left out. A piece is only good
 * until the next one is asked for.
 */
export async function* wholeFrames(source, start, end, frameBytes) {
  const split = new Uint8Array(frameBytes);
  let held = 0; // bytes of a split frame in `split`
  for await (let bytes of bytePieces(source, start, end, frameBytes)) {
    if (held) {
      const fill = Math.min(frameBytes - held, bytes.length);
      split.set(bytes.subarray(0, fill), held);
      held += fill;
      bytes = bytes.subarray(fill);
      if (held < frameBytes) continue;
      yield split;
      held = 0;
    }
    const whole = bytes.length - (bytes.length % frameBytes);
    if (whole) yield bytes.subarray(0, whole);
    held = bytes.length - whole;
    split.set(bytes.subarray(whole));
  }
}

/**
 * Reads bytes `start` to `end` of a Blob, an ArrayBuffer or an ArrivingFile as consecutive pieces
 * of whole frames of `frameBytes` bytes, at most `maxFrames` frames a piece, and calls
 * `take(bytes, first, count)` for each (`first` counting frames from `start`), yielding between
 * pieces; a `take` that answers a promise is awaited before the next piece. A trailing partial
 * frame is left out. `bytes` may be reused once `take` has returned (or settled). Answers the
 * frames taken.
 */
export async function readFramePieces(source, start, end, frameBytes, take, maxFrames = FRAMES_PER_TASK) {
  if (!(frameBytes >= 1)) return 0; // a crafted header may give frames of no bytes
  let frame = 0;
  for await (const bytes of wholeFrames(source, start, end, frameBytes)) {
    const frames = bytes.length / frameBytes;
    for (let done = 0; done < frames; done += maxFrames) {
      if (frame > 0) await nextTask();
      const count = Math.min(maxFrames, frames - done);
      await take(bytes.subarray(done * frameBytes, (done + count) * frameBytes), frame, count);
      frame += count;
    }
  }
  return frame;
}
