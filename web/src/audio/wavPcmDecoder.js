// Direct decoding of plain WAV files: integer PCM (8 to 32 bits) or 32-bit float, read straight
// into channel data. Pure: callers own the buffers. Anything else is left to the platform decoder.
import { fourCC, readU16LE, readU32LE } from './byteReaders.js';
import { integerSampleReader, pcm16FloatTable, pcm16Words } from './pcmSamples.js';
import { walkRiffChunks } from './riffChunks.js';
import { ArrivingFile, joinPieces } from './arrivingFile.js';
import { readFramePieces } from './framePieces.js';

const FORMAT_PCM = 1;
const FORMAT_FLOAT = 3;
const FORMAT_EXTENSIBLE = 0xfffe;
const MAX_CHANNELS = 32;

/**
 * The layout of a plain WAV: { channels, sampleRate, bytesPerSample, float, dataStart, frames },
 * frames counting only what the file really holds; null for any other file or an empty one.
 * `bytes` may be the file's head alone (up to its "data" chunk's header) when `fileLength` is given.
 */
export function readWavPcmLayout(bytes, fileLength = bytes.length) {
  if (fourCC(bytes, 0) !== 'RIFF' || fourCC(bytes, 8) !== 'WAVE') return null;
  let fmt = null;
  let data = null;
  walkRiffChunks(bytes, Infinity, (id, start, size) => {
    if (id === 'fmt ' && start + 24 <= bytes.length) fmt = { start, size };
    if (id !== 'data') return false;
    data = { start: start + 8, size };
    return true;
  });
  if (!fmt || !data) return null;
  let format = readU16LE(bytes, fmt.start + 8);
  if (format === FORMAT_EXTENSIBLE && fmt.size >= 40 && fmt.start + 34 <= bytes.length) {
    format = readU16LE(bytes, fmt.start + 32); // the sub-format GUID starts with the format tag
  }
  const channels = readU16LE(bytes, fmt.start + 10);
  const sampleRate = readU32LE(bytes, fmt.start + 12);
  const blockAlign = readU16LE(bytes, fmt.start + 20);
  const bits = readU16LE(bytes, fmt.start + 22);
  const float = format === FORMAT_FLOAT && bits === 32;
  const integer = format === FORMAT_PCM && [8, 16, 24, 32].includes(bits);
  const bytesPerSample = bits / 8;
  if (!(float || integer) || channels < 1 || channels > MAX_CHANNELS || blockAlign !== channels * bytesPerSample) {
    return null;
  }
  const frames = Math.floor(Math.min(data.size, fileLength - data.start) / blockAlign);
  return frames > 0 ? { channels, sampleRate, bytesPerSample, float, dataStart: data.start, frames } : null;
}

/**
 * Fills frames `from` to `to` of one Float32Array per channel from the file's samples. By default
 * `bytes` is the whole file; reading in slices, it holds frames from `from` on, starting at `byteStart`.
 */
export function fillWavChannels(bytes, layout, targets, from = 0, to = layout.frames, byteStart = layout.dataStart) {
  const { channels, bytesPerSample } = layout;
  if (bytesPerSample === 2 && !layout.float) {
    fillPcm16Channels(bytes, channels, targets, from, to, byteStart);
    return;
  }
  const blockAlign = channels * bytesPerSample;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const read = layout.float
    ? (b, at) => view.getFloat32(at, true)
    : integerSampleReader(bytesPerSample, false);
  for (let c = 0; c < channels; c += 1) {
    const target = targets[c];
    for (let i = from, at = byteStart + c * bytesPerSample; i < to; i += 1, at += blockAlign) {
      target[i] = read(bytes, at);
    }
  }
}

/**
 * The 16-bit case of fillWavChannels, by far the most common: frames `from` to `to` of the
 * planar `targets` from the interleaved words of `bytes` at `byteStart`, looked up in a table.
 */
export function fillPcm16Channels(bytes, channels, targets, from, to, byteStart) {
  const table = pcm16FloatTable();
  const words = pcm16Words(bytes, byteStart, (to - from) * channels);
  if (channels === 2) {
    const [left, right] = targets;
    for (let i = from, k = 0; i < to; i += 1, k += 2) {
      left[i] = table[words[k]];
      right[i] = table[words[k + 1]];
    }
    return;
  }
  for (let c = 0; c < channels; c += 1) {
    const target = targets[c];
    for (let i = from, k = c; i < to; i += 1, k += channels) target[i] = table[words[k]];
  }
}

/** The bytes from `start` to `end` of a Blob, an ArrayBuffer or an ArrivingFile (as far as it goes), as a Uint8Array. */
export async function readByteRange(source, start, end) {
  if (source instanceof Blob) return new Uint8Array(await source.slice(start, end).arrayBuffer());
  if (source instanceof ArrivingFile) {
    const parts = [];
    await readFramePieces(source, start, end, 1, (bytes) => parts.push(bytes.slice()), Infinity);
    return joinPieces(parts);
  }
  return new Uint8Array(source, start, Math.max(0, Math.min(end, source.byteLength) - start));
}

const HEAD_BYTES = 64 * 1024; // where a WAV's "data" chunk starts, headers of any size aside

/**
 * The layout of a plain WAV held in a Blob, an ArrayBuffer or an ArrivingFile of known size, read
 * from its head; or null.
 */
export async function readWavSourceLayout(source) {
  const size = source instanceof Blob || source instanceof ArrivingFile ? source.size : source.byteLength;
  if (size === null) return null;
  return readWavPcmLayout(await readByteRange(source, 0, HEAD_BYTES), size);
}

/**
 * Fills one Float32Array per channel with a WAV's frames, read from a Blob (streamed) or an
 * ArrayBuffer, one slice of frames per task, yielding between tasks.
 */
export async function fillWavChannelsInTasks(source, layout, targets) {
  const blockAlign = layout.channels * layout.bytesPerSample;
  const end = layout.dataStart + layout.frames * blockAlign;
  await readFramePieces(source, layout.dataStart, end, blockAlign, (bytes, first, count) => {
    fillWavChannels(bytes, layout, targets, first, first + count, 0);
  });
}
