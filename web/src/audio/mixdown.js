// Sums stems into one signal and keeps the sum from clipping, in slices across tasks for long
// stems on the page thread. A 16-bit WAV stem is added straight from its file's bytes, so the
// only samples held are the sum's; other stems come as decoded planar channels. The stems are
// added side by side as their bytes arrive, each frame still in the sources' order.
import { readFramePieces } from './framePieces.js';
import { pcm16FloatTable, pcm16Words } from './pcmSamples.js';
import { inTasks, nextTask } from './taskYield.js';

/** Output level that a clipping mix is scaled to. */
export const MIX_CEILING = 0.95;

const lengthOf = (source) => (source.layout ? source.layout.frames : source.channels[0]?.length ?? 0);
const channelCountOf = (source) => (source.layout ? source.layout.channels : source.channels.length);

/** Frames that each source has added so far; a source may add a frame once the one before it has. */
class AddedFrames {
  #added;
  #ended;
  #waiting = [];

  constructor(count) {
    this.#added = new Array(count).fill(0);
    this.#ended = new Array(count).fill(false);
  }

  /** Resolves once source `k` may add frames up to `to`: every source before it has added them or ended. */
  async mayAdd(k, to) {
    while (k > 0 && this.#added[k - 1] < to && !this.#ended[k - 1]) {
      await new Promise((resolve) => this.#waiting.push(resolve));
    }
  }

  /** Records that source `k` has added every frame before `to`, or has ended. */
  advance(k, to, ended = false) {
    this.#added[k] = to;
    this.#ended[k] = ended;
    for (const resolve of this.#waiting.splice(0)) resolve();
  }
}

/** Adds decoded planar `source` channels into `out` over frames `from` to `to`. */
function addChannels(out, source, from, to) {
  for (let c = 0; c < out.length; c++) {
    const target = out[c];
    const data = source[c] ?? source[0];
    const end = Math.min(to, data.length);
    for (let i = from; i < end; i++) target[i] += data[i];
  }
}

/** Adds a 16-bit WAV's samples, read from its file, into `out` once `ready(to)` resolves for each piece. */
function addWavFile(out, { file, layout }, ready, added) {
  const { channels, dataStart, frames } = layout;
  const table = pcm16FloatTable();
  const frameBytes = channels * 2;
  return readFramePieces(file, dataStart, dataStart + frames * frameBytes, frameBytes, async (bytes, first, count) => {
    await ready(first + count);
    addWavPiece(out, bytes, channels, table, first, count);
    added(first + count);
  });
}

/** Adds `count` frames of 16-bit samples (`bytes`, `channels` to a frame) into `out` from frame `first` on. */
function addWavPiece(out, bytes, channels, table, first, count) {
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
}

/** Bytes of the sum zeroed in one task. */
const ZEROED_PER_TASK = 1 << 22;

/**
 * `count` silent channels of `length` frames, zeroed a few MiB per task where buffers can grow:
 * a typed array of a long mix's size is zeroed at once, which holds the page thread for a third
 * of a second and more (WebKit writes the zeros itself).
 */
async function silentChannels(count, length) {
  const bytes = length * Float32Array.BYTES_PER_ELEMENT;
  if (typeof ArrayBuffer.prototype.resize !== 'function' || bytes <= ZEROED_PER_TASK) {
    return Array.from({ length: count }, () => new Float32Array(length));
  }
  const buffers = Array.from({ length: count }, () => new ArrayBuffer(0, { maxByteLength: bytes }));
  for (let at = 0; at < bytes; at += ZEROED_PER_TASK) {
    if (at > 0) await nextTask();
    for (const buffer of buffers) buffer.resize(Math.min(bytes, at + ZEROED_PER_TASK));
  }
  return buffers.map((buffer) => new Float32Array(buffer, 0, length));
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
 * Float32Arrays) or {file, layout} (a 16-bit WAV in a Blob, an ArrayBuffer or an ArrivingFile,
 * with the layout its header reader gave). The result has the longest length and the most
 * channels; a source with fewer channels gives its first channel to the
 * missing ones, a source that has ended gives 0. When the peak is above 1, the sum is scaled to
 * MIX_CEILING. Answers {channels, factor}.
 */
export async function mixInTasks(sources) {
  const length = Math.max(0, ...sources.map(lengthOf));
  const count = Math.max(0, ...sources.map(channelCountOf));
  const channels = await silentChannels(count, length);
  const frames = new AddedFrames(sources.length);
  await Promise.all(sources.map(async (source, k) => {
    const ready = (to) => frames.mayAdd(k, to);
    const added = (to) => frames.advance(k, to);
    if (source.layout) {
      await addWavFile(channels, source, ready, added);
    } else {
      await inTasks(lengthOf(source), async (from, to) => {
        await ready(to);
        addChannels(channels, source.channels, from, to);
        added(to);
      });
    }
    frames.advance(k, lengthOf(source), true);
  }));
  let peak = 0;
  await inTasks(length, (from, to) => {
    peak = Math.max(peak, peakOf(channels, from, to));
  });
  if (!(peak > 1)) return { channels, factor: 1 };
  const factor = MIX_CEILING / peak;
  await inTasks(length, (from, to) => scaleRange(channels, factor, from, to));
  return { channels, factor };
}
