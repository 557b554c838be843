// Sums stems into one signal and keeps the sum from clipping, a window of frames per task on the
// page thread. A 16-bit WAV stem is read straight from its file's bytes, as they arrive; other
// stems come as decoded planar channels. Within a window the sources are added in their order,
// so each frame's sum is the same float sum whichever way the frames were read. The sum goes
// either into planar channels (mixInTasks) or, read twice, straight into a WAV file with its
// levels (mixWavInTasks): then only a window of it is ever held.
import { wholeFrames } from './framePieces.js';
import { LevelsInOrder } from './levels.js';
import { InterleavedParts } from './pcm16.js';
import { FRAMES_PER_TASK, inTasks, nextTask } from './taskYield.js';
import { WAV_HEADER_BYTES, writeWavHeader } from './wavEncoder.js';
import { fillPcm16Channels } from './wavPcmDecoder.js';

/** Output level that a clipping mix is scaled to. */
export const MIX_CEILING = 0.95;

/** Frames summed in one window, one task's work. */
const WINDOW_FRAMES = FRAMES_PER_TASK;

const lengthOf = (source) => (source.layout ? source.layout.frames : source.channels[0]?.length ?? 0);
const channelCountOf = (source) => (source.layout ? source.layout.channels : source.channels.length);

/** A source's frames, window after window, as {data (planar floats), at (data index of the window's first frame), count}. */
function windowsOf(source) {
  return source.layout ? wavWindows(source) : {
    read: (from, count) => ({ data: source.channels, at: from, count: Math.max(0, Math.min(count, lengthOf(source) - from)) }),
    close() {},
  };
}

/** The windows of a 16-bit WAV file, its samples turned into floats as the platform decoder gives them. */
function wavWindows({ file, layout }) {
  const { channels, dataStart, frames } = layout;
  const frameBytes = channels * 2;
  const pieces = wholeFrames(file, dataStart, dataStart + frames * frameBytes, frameBytes);
  const data = Array.from({ length: channels }, () => new Float32Array(Math.min(frames, WINDOW_FRAMES)));
  let piece = new Uint8Array(0);
  let used = 0; // frames of `piece` read

  return {
    async read(from, count) {
      const wanted = Math.max(0, Math.min(count, frames - from));
      let filled = 0;
      while (filled < wanted) {
        if (used * frameBytes === piece.length) {
          const next = await pieces.next();
          if (next.done) break;
          [piece, used] = [next.value, 0];
          continue;
        }
        const take = Math.min(piece.length / frameBytes - used, wanted - filled);
        fillPcm16Channels(piece, channels, data, filled, filled + take, used * frameBytes);
        used += take;
        filled += take;
      }
      return { data, at: 0, count: filled };
    },
    close() {
      pieces.return();
    },
  };
}

/** Adds a window of a source into `sum` (planar), each source channel to its own, missing ones from the first. */
function addWindow(sum, { data, at, count }) {
  for (let c = 0; c < sum.length; c++) {
    const target = sum[c];
    const source = data[c] ?? data[0];
    for (let i = 0; i < count; i++) target[i] += source[at + i];
  }
}

/**
 * Sums `sources` window by window and hands each window to `visit(sum, from, count)`: planar
 * channels holding frames `from` to `from + count` at their first `count` places, good until
 * `visit` returns. A source that has ended adds nothing.
 */
async function sumWindows(sources, channelCount, length, visit) {
  const readers = sources.map(windowsOf);
  const sum = Array.from({ length: channelCount }, () => new Float32Array(Math.min(length, WINDOW_FRAMES)));
  try {
    for (let from = 0; from < length; from += WINDOW_FRAMES) {
      if (from > 0) await nextTask();
      const count = Math.min(WINDOW_FRAMES, length - from);
      const windows = await Promise.all(readers.map((reader) => reader.read(from, count)));
      for (const channel of sum) channel.fill(0, 0, count);
      for (const window of windows) addWindow(sum, window);
      visit(sum, from, count);
    }
  } finally {
    for (const reader of readers) reader.close();
  }
}

/** Bytes of a planar sum zeroed in one task. */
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

/** The output's shape: the longest length and the most channels of the sources. */
function shapeOf(sources) {
  return { length: Math.max(0, ...sources.map(lengthOf)), count: Math.max(0, ...sources.map(channelCountOf)) };
}

/**
 * Sums sources in their order, in slices across tasks. A source is {channels} (planar
 * Float32Arrays) or {file, layout} (a 16-bit WAV in a Blob, an ArrayBuffer or an ArrivingFile,
 * with the layout its header reader gave). The result has the longest length and the most
 * channels; a source with fewer channels gives its first channel to the missing ones, a source
 * that has ended gives 0. When the peak is above 1, the sum is scaled to MIX_CEILING. Answers
 * {channels, factor}.
 */
export async function mixInTasks(sources) {
  const { length, count } = shapeOf(sources);
  const channels = await silentChannels(count, length);
  let peak = 0;
  await sumWindows(sources, count, length, (sum, from, frames) => {
    for (let c = 0; c < count; c++) channels[c].set(sum[c].subarray(0, frames), from);
    peak = Math.max(peak, peakOf(sum, 0, frames));
  });
  if (!(peak > 1)) return { channels, factor: 1 };
  const factor = MIX_CEILING / peak;
  await inTasks(length, (from, to) => scaleRange(channels, factor, from, to));
  return { channels, factor };
}

/**
 * The same mix as mixInTasks, as the 16-bit WAV file ("audio/wav", at `sampleRate`) of its
 * channels and the `levelCount` waveform levels of its first channel (as computeLevels gives
 * them), without holding the sum: the sources are read once for the peak and once more for the
 * file. Answers {wav, levels, factor}.
 */
export async function mixWavInTasks(sources, sampleRate, levelCount) {
  const { length, count } = shapeOf(sources);
  let peak = 0;
  await sumWindows(sources, count, length, (sum, from, frames) => {
    peak = Math.max(peak, peakOf(sum, 0, frames));
  });
  const factor = peak > 1 ? MIX_CEILING / peak : 1;
  const header = new ArrayBuffer(WAV_HEADER_BYTES);
  writeWavHeader(new DataView(header), count, sampleRate, length);
  const file = new InterleavedParts(header, count, Math.min(length, WINDOW_FRAMES), true);
  const levels = new LevelsInOrder(length, levelCount);
  await sumWindows(sources, count, length, (sum, from, frames) => {
    if (factor !== 1) scaleRange(sum, factor, 0, frames);
    if (count > 0) levels.add(sum[0], 0, frames);
    file.add(sum, 0, frames);
  });
  return { wav: file.blob('audio/wav'), levels: levels.levels(), factor };
}
