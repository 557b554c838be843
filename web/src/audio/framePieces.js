// Reading a long stretch of audio frames out of a file without holding the whole file: a Blob is
// streamed (one request to the browser's storage, not one per slice), an ArrayBuffer walked.
import { FRAMES_PER_TASK, nextTask } from './taskYield.js';

/** Largest buffer a Blob is read into: a few tasks' worth of frames. */
const READ_BUFFER_BYTES = 1 << 22;

/**
 * Blob streams being read. Once only a pending read's own promises lead to a stream, Chromium may
 * collect the stream, and the read then never settles; held here, each lives until its reading ends.
 */
const streamsInRead = new Set();

/**
 * Reads bytes `start` to `end` of a Blob or an ArrayBuffer as consecutive pieces of whole frames
 * of `frameBytes` bytes, at most `maxFrames` frames a piece, and calls `take(bytes, first, count)`
 * for each (`first` counting frames from `start`), yielding between pieces. A trailing partial
 * frame is left out. `bytes` may be reused once `take` returns. Answers the frames taken.
 */
export async function readFramePieces(source, start, end, frameBytes, take, maxFrames = FRAMES_PER_TASK) {
  if (!(frameBytes >= 1)) return 0; // a crafted header may give frames of no bytes
  let frame = 0;
  const takeWhole = async (bytes) => {
    const frames = Math.floor(bytes.length / frameBytes);
    for (let done = 0; done < frames; done += maxFrames) {
      if (frame > 0) await nextTask();
      const count = Math.min(maxFrames, frames - done);
      take(bytes.subarray(done * frameBytes, (done + count) * frameBytes), frame, count);
      frame += count;
    }
    return frames * frameBytes;
  };
  if (!(source instanceof Blob)) {
    await takeWhole(new Uint8Array(source, start, Math.max(0, Math.min(end, source.byteLength) - start)));
    return frame;
  }
  const stream = source.slice(start, end).stream();
  streamsInRead.add(stream);
  try {
    await readStream(stream, frameBytes, maxFrames, takeWhole);
  } finally {
    streamsInRead.delete(stream);
  }
  return frame;
}

/** The Blob branch of readFramePieces: a byte stream read into one reused buffer. */
async function readStream(stream, frameBytes, maxFrames, takeWhole) {
  let reader;
  try {
    reader = stream.getReader({ mode: 'byob' });
  } catch {
    await readChunks(stream.getReader(), takeWhole); // a platform without byte streams
    return;
  }
  // One buffer, read into again and again: each chunk in fresh memory costs more than its reading.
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

/** The same over a reader that hands out its own chunks. */
async function readChunks(reader, takeWhole) {
  let carry = new Uint8Array(0);
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    const joined = new Uint8Array(carry.length + value.length);
    joined.set(carry);
    joined.set(value, carry.length);
    carry = joined.slice(await takeWhole(joined));
  }
}
