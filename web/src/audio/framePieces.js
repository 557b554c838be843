// Reading a long stretch of audio frames out of a file without holding the whole file: a Blob is
// streamed (one request to the browser's storage, not one per slice), an ArrayBuffer walked.
import { FRAMES_PER_TASK, nextTask } from './taskYield.js';

/**
 * Reads bytes `start` to `end` of a Blob or an ArrayBuffer as consecutive pieces of whole frames
 * of `frameBytes` bytes, at most `maxFrames` frames a piece, and calls `take(bytes, first, count)`
 * for each (`first` counting frames from `start`), yielding between pieces. A trailing partial
 * frame is left out. Answers the frames taken.
 */
export async function readFramePieces(source, start, end, frameBytes, take, maxFrames = FRAMES_PER_TASK) {
  let frame = 0;
  const takeWhole = async (bytes) => {
    const frames = Math.floor(bytes.length / frameBytes);
    for (let done = 0; done < frames; done += maxFrames) {
      if (frame > 0) await nextTask();
      const count = Math.min(maxFrames, frames - done);
      take(bytes.subarray(done * frameBytes, (done + count) * frameBytes), frame, count);
      frame += count;
    }
    return bytes.subarray(frames * frameBytes);
  };
  if (!(source instanceof Blob)) {
    await takeWhole(new Uint8Array(source, start, Math.max(0, Math.min(end, source.byteLength) - start)));
    return frame;
  }
  const reader = source.slice(start, end).stream().getReader();
  let carry = new Uint8Array(0);
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    let chunk = value;
    if (carry.length) {
      // Completes the frame that the previous chunk began.
      const joined = new Uint8Array(carry.length + Math.min(chunk.length, frameBytes - carry.length));
      joined.set(carry);
      joined.set(chunk.subarray(0, joined.length - carry.length), carry.length);
      chunk = chunk.subarray(joined.length - carry.length);
      carry = joined;
      if (carry.length < frameBytes) continue;
      await takeWhole(carry);
    }
    carry = (await takeWhole(chunk)).slice();
  }
  return frame;
}
