// The WAV encoder's output for long audio, written in slices with a pause for the page between
// them, so that no single task holds the page for long.
import { channelsOf, writeInterleaved } from './pcm16.js';
import { WAV_HEADER_BYTES, writeWavHeader } from './wavEncoder.js';

/** Frames written per slice: a few tens of milliseconds of work. */
export const SLICE_FRAMES = 1 << 19;

/** The same Blob as audioBufferToWav(buffer), built slice by slice; `pause()` runs between slices. */
export async function audioBufferToWavInSlices(buffer, pause, sliceFrames = SLICE_FRAMES) {
  const channels = channelsOf(buffer);
  const count = channels.length;
  const { length } = buffer;
  const out = new ArrayBuffer(WAV_HEADER_BYTES + length * count * 2);
  const view = new DataView(out);
  writeWavHeader(view, count, buffer.sampleRate, length);
  for (let first = 0; first < length; first += sliceFrames) {
    const frames = Math.min(sliceFrames, length - first);
    const slice = channels.map((data) => data.subarray(first, first + frames));
    writeInterleaved(view, WAV_HEADER_BYTES + first * count * 2, slice, frames, true);
    if (first + frames < length) await pause();
  }
  return new Blob([out], { type: 'audio/wav' });
}
