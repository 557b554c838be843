// Reading a long stretch of audio frames out of a file without holding the whole file: a Blob is
// streamed into one reused buffer where the platform has byte streams (one request to the
// browser's storage, not one per slice), else read a few MiB a slice, the next slice asked for
// while one is taken; an ArrayBuffer is walked, a file still arriving read as its pieces come.
import { ArrivingFile } from './arrivingFile.js';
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
  const takeWhole = async (bytes) => {
    const frames = Math.floor(bytes.length / frameBytes);
    for (let done = 0; done < frames; done += maxFrames) {
      if (frame > 0) await nextTask();
      const count = Math.min(maxFrames, frames - done);
      await take(bytes.subarray(done * frameBytes, (done + count) * frameBytes), frame, count);
      frame += count;
    }
    return frames * frameBytes;
  };
  if (source instanceof ArrivingFile) {
    await takeFramesOf(source.chunks(), start, end, frameBytes, takeWhole);
  } else if (!(source instanceof Blob)) {
    await takeWhole(new Uint8Array(source, start, Math.max(0, Math.min(end, source.byteLength) - start)));
  } else if (blobsHaveByteStreams()) {
    const stream = source.slice(start, end).stream();
    streamsInRead.add(stream);
    try {
      await readStream(stream, frameBytes, maxFrames, takeWhole);
    } finally {
      streamsInRead.delete(stream);
    }
  } else {
    await readSlices(source, start, Math.min(end, source.size), frameBytes, takeWhole);
  }
  return frame;
}

/** The Blob branch of readFramePieces with byte streams: one buffer, read into again and again. */
async function readStream(stream, frameBytes, maxFrames, takeWhole) {
  const reader = stream.getReader({ mode: 'byob' });
  // Each chunk in fresh memory costs more than its reading.
  let buffer = new ArrayBuffer(Math.max(2 * frameBytes, Math.min(READ_BUFFER_BYTES, maxFrames * frameBytes)));
  let held = 0; // bytes of a partial frame kept at the buffer's start
  for (;;) {
    const { done, value } = await reader.read(new Uint8Array(buffer, held));
    if (done) break;
    buffer = value.buffer;
    const filled = held + value.length;
    const used = await takeWhole(new Uint8Array(buffer, 0, filled));
    held = filled - used;
    if (held) new Uint8Array(buffer).copyWithin(0, used, filled);
  }
}

/** The Blob branch without byte streams: slices of whole frames, the next one asked for while one is taken. */
async function readSlices(blob, start, end, frameBytes, takeWhole) {
  const step = Math.max(1, Math.floor(READ_BUFFER_BYTES / frameBytes)) * frameBytes;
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
    await takeWhole(bytes);
  }
}

/**
 * Takes the whole frames of bytes `start` to `end` of a file that comes as consecutive `pieces`
 * (from its first byte), each frame where it lies; only a frame split between two pieces is put
 * together.
 */
async function takeFramesOf(pieces, start, end, frameBytes, takeWhole) {
  const split = new Uint8Array(frameBytes);
  let held = 0; // bytes of a split frame in `split`
  let at = 0; // the file's offset of the next piece
  for await (const piece of pieces) {
    const from = Math.max(0, start - at);
    const to = Math.min(piece.length, end - at);
    at += piece.length;
    let bytes = from < to ? piece.subarray(from, to) : piece.subarray(0, 0);
    if (held && bytes.length) {
      const fill = Math.min(frameBytes - held, bytes.length);
      split.set(bytes.subarray(0, fill), held);
      held += fill;
      bytes = bytes.subarray(fill);
      if (held === frameBytes) {
        await takeWhole(split);
        held = 0;
      }
    }
    if (bytes.length) {
      const used = await takeWhole(bytes);
      held = bytes.length - used;
      split.set(bytes.subarray(used));
    }
    if (at >= end) break;
  }
}
