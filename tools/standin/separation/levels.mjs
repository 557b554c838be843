// Waveform levels of a stem, computed the way the page computes its own: the mean
// absolute level of the first channel per block, divided by the largest block.
import { createReadStream } from 'node:fs';
import { readWavHeader } from './wav.mjs';

export const LEVEL_POINTS = 400;

/** Levels (0 to 1, `points` of them) of a 16-bit PCM WAV file, read as a stream. */
export async function computeLevels(file, points = LEVEL_POINTS) {
  const info = await readWavHeader(file);
  if (info.bitsPerSample !== 16) throw new Error('levels need 16-bit PCM');
  const sums = new Float64Array(points);
  const counts = new Uint32Array(points);
  const frameBytes = info.channels * 2;
  let frame = 0;
  let carry = Buffer.alloc(0);
  if (info.frames > 0) {
    const stream = createReadStream(file, { start: info.dataOffset, end: info.dataOffset + info.frames * frameBytes - 1 });
    for await (const chunk of stream) {
      const buf = carry.length ? Buffer.concat([carry, chunk]) : chunk;
      const whole = buf.length - (buf.length % frameBytes);
      for (let at = 0; at < whole; at += frameBytes, frame += 1) {
        const block = Math.floor((frame * points) / info.frames);
        sums[block] += Math.abs(buf.readInt16LE(at)) / 32768;
        counts[block] += 1;
      }
      carry = buf.subarray(whole);
    }
  }
  const means = Array.from(sums, (sum, i) => (counts[i] ? sum / counts[i] : 0));
  const peak = Math.max(...means);
  return means.map((m) => (peak > 0 ? Math.round((m / peak) * 10000) / 10000 : 0));
}
