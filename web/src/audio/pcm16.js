// 16-bit sample conversion and header writing shared by the WAV, AIFF and MP3 encoders. The file formats and
// the MP3 input scale differently on purpose: files map -1 to -32768, the MP3 input to -32767.
import { LITTLE_ENDIAN_HOST, pcm16FloatTable } from './pcmSamples.js';
import { FRAMES_PER_TASK, inTasks } from './taskYield.js';

/** A float sample as a WAV/AIFF integer: clamped, negatives ×32768, others ×32767, cut towards 0. */
export function fileSample(sample) {
  const s = sample < -1 ? -1 : sample > 1 ? 1 : sample;
  return (s < 0 ? s * 32768 : s * 32767) | 0; // NaN | 0 is 0
}

/** A float sample as MP3 encoder input: ×32767, clamped to the 16-bit range, cut towards 0. */
export function mp3Sample(sample) {
  const v = sample * 32767;
  return (v < -32768 ? -32768 : v > 32767 ? 32767 : v) | 0;
}

let mp3Table = null;

/** The MP3 encoder input for every 16-bit file sample, indexed by the sample's unsigned bits. */
export function mp3InputTable() {
  if (!mp3Table) mp3Table = Int16Array.from(pcm16FloatTable(), mp3Sample);
  return mp3Table;
}

const fileWordTables = new Map();

/**
 * For every 16-bit sample (indexed by its unsigned bits), the word that a WAV or AIFF file
 * (`littleEndian` or not) holds once the sample is decoded as the platform does and written again,
 * as a Uint16Array of this machine stores it: the file's two bytes in the file's order.
 */
export function fileWordTable(littleEndian) {
  let table = fileWordTables.get(littleEndian);
  if (!table) {
    const floats = pcm16FloatTable();
    const swap = littleEndian !== LITTLE_ENDIAN_HOST;
    table = new Uint16Array(65536);
    for (let bits = 0; bits < 65536; bits++) {
      const word = fileSample(floats[bits]) & 0xffff;
      table[bits] = swap ? ((word & 0xff) << 8) | (word >> 8) : word;
    }
    fileWordTables.set(littleEndian, table);
  }
  return table;
}

/** Converts one channel to MP3 encoder input in a new Int16Array. */
export function mp3Channel(samples) {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) out[i] = mp3Sample(samples[i]);
  return out;
}

/**
 * Writes `length` frames of the planar `channels`, from frame `first` on, as interleaved 16-bit
 * file samples into `view` from byte `offset` on, little- or big-endian.
 */
export function writeInterleaved(view, offset, channels, length, littleEndian, first = 0) {
  const count = channels.length;
  const stride = count * 2;
  const end = first + length;
  for (let c = 0; c < count; c++) {
    const data = channels[c];
    let at = offset + c * 2;
    for (let i = first; i < end; i++, at += stride) view.setInt16(at, fileSample(data[i]), littleEndian);
  }
}

/**
 * A file put together part by part: the `header` bytes, then frames of planar channels written
 * as interleaved 16-bit file samples into parts that the Blob joins without a copy. One scratch
 * piece is written again for every part: the Blob copies it, and memory that is already in use
 * costs far less to write than fresh memory.
 */
export class InterleavedParts {
  #parts;
  #scratch;
  #littleEndian;

  /** `channelCount` channels a frame, at most `maxFrames` frames a part. */
  constructor(header, channelCount, maxFrames, littleEndian) {
    this.#parts = [header];
    this.#scratch = new DataView(new ArrayBuffer(Math.max(0, maxFrames) * channelCount * 2));
    this.#littleEndian = littleEndian;
  }

  /** Adds frames `from` to `from + count` of `channels` (at most `maxFrames`) as the next part. */
  add(channels, from, count) {
    writeInterleaved(this.#scratch, 0, channels, count, this.#littleEndian, from);
    this.#parts.push(new Blob([new Uint8Array(this.#scratch.buffer, 0, count * channels.length * 2)]));
  }

  /** The file so far as a Blob of `type`. */
  blob(type) {
    return new Blob(this.#parts, { type });
  }
}

/**
 * A Blob of `type`: the `header` bytes, then `length` frames of `channels` as interleaved 16-bit
 * file samples, written one slice of frames per task.
 */
export async function interleavedBlobInTasks(header, channels, length, littleEndian, type) {
  const parts = new InterleavedParts(header, channels.length, Math.min(length, FRAMES_PER_TASK), littleEndian);
  await inTasks(length, (from, to) => parts.add(channels, from, to - from));
  return parts.blob(type);
}

/** The planar channels of an AudioBuffer (or any object of the same shape). */
export function channelsOf(buffer) {
  const channels = [];
  for (let c = 0; c < buffer.numberOfChannels; c++) channels.push(buffer.getChannelData(c));
  return channels;
}

/** Writes `text` (ASCII) as bytes into `view` at `offset`. */
export function writeAscii(view, offset, text) {
  for (let i = 0; i < text.length; i++) view.setUint8(offset + i, text.charCodeAt(i));
}
