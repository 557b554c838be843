// Sums stems into one signal and keeps the sum from clipping, in slices across tasks for long
// stems on the page thread. A 16-bit WAV stem is added straight from its file's bytes, so the
// only samples held are the sum's; other stems come as decoded planar channels.
import { readFramePieces } from './framePieces.js';
import { pcm16FloatTable, pcm16Words } from './pcmSamples.js';
import { inTasks } from './taskYield.js';

/** Output level that a clipping mix is scaled to. */
export const MIX_CEILING = 0.95;

const lengthOf = (source) => (source.layout ? source.layout.frames : source.channels[0]?.length ?? 0);
const channelCountOf = (source) => (source.layout ? source.layout.channels : source.channels.length);

/** Adds decoded planar `source` channels into `out` over frames `from` to `to`. */
function addChannels(out, source, from, to) {
  for (let c = 0; c < out.length; c++) {
    const target = out[c];
    const data = source[c] ?? source[0];
    const end = Math.min(to, data.length);
    for (let i = from; i < end; i++) target[i] += data[i];
  }
}

/** Adds a 16-bit WAV's samples, read from its file, into `out`. */
function addWavFile(out, { file, layout }) {
  const { channels, dataStart, frames } = layout;
  const table = pcm16FloatTable();
  const frameBytes = channels * 2;
  return readFramePieces(file, dataStart, dataStart + frames * frameBytes, frameBytes, (bytes, first, count) => {
    const words = pcm16Words(bytes, 0, count * channels);
    if (channels === 2 && out.length === 2) {
      const [left, right] = out;
      for (let i = first, k = 0, end = first + count; i < end; i++, k += 2) {
        left[i] += table[words[k]];
        right[i] += table[words[k + 1]];
      }
      return;
    }
    for (let c = 0; c < out.length; c++) {
      const target = out[c];
      for (let i = first, k = c < channels ? c : 0, end = first + count; i < end; i++, k += channels) target[i] += table[words[k]];
    }
  });
}

function peakOf(channels, from, to) {
  let peak = 0;
  for (const data of channels) {
    for (let i = from; i < to; i++) {
      const a = Math.abs(data[i]);
      if (a > peak) peak = a;
    }
  }
  return peak;
}

function scaleRange(channels, factor, from, to) {
  for (const data of channels) for (let i = from; i < to; i++) data[i] *= factor;
}

/**
 * Sums sources in their order, in slices across tasks. A source is {channels} (planar
 * Float32Arrays) or {file, layout} (a 16-bit WAV in a Blob or an ArrayBuffer, with the layout its
 * header reader gave). The result has the longest length and the most channels; a source with
 * fewer channels gives its first channel to the missing ones, a source that has ended gives 0.
 * When the peak is above 1, the sum is scaled to MIX_CEILING. Answers {channels, factor}.
 */
export async function mixInTasks(sources) {
  const length = Math.max(0, ...sources.map(lengthOf));
  const count = Math.max(0, ...sources.map(channelCountOf));
  const channels = Array.from({ length: count }, () => new Float32Array(length));
  for (const source of sources) {
    if (source.layout) await addWavFile(channels, source);
    else await inTasks(lengthOf(source), (from, to) => addChannels(channels, source.channels, from, to));
  }
  let peak = 0;
  await inTasks(length, (from, to) => {
    peak = Math.max(peak, peakOf(channels, from, to));
  });
  if (!(peak > 1)) return { channels, factor: 1 };
  const factor = MIX_CEILING / peak;
  await inTasks(length, (from, to) => scaleRange(channels, factor, from, to));
  return { channels, factor };
}
