// Direct decoding of plain WAV files: integer PCM (8 to 32 bits) or 32-bit float, read straight
// into channel data. Pure: callers own the buffers. Anything else is left to the platform decoder.
import { fourCC, readU16LE, readU32LE } from './byteReaders.js';
import { integerSampleReader } from './pcmSamples.js';
import { walkRiffChunks } from './riffChunks.js';

const FORMAT_PCM = 1;
const FORMAT_FLOAT = 3;
const FORMAT_EXTENSIBLE = 0xfffe;
const MAX_CHANNELS = 32;

/**
 * The layout of a plain WAV: { channels, sampleRate, bytesPerSample, float, dataStart, frames },
 * frames counting only what the file really holds; null for any other file or an empty one.
 */
export function readWavPcmLayout(bytes) {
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
  const frames = Math.floor(Math.min(data.size, bytes.length - data.start) / blockAlign);
  return frames > 0 ? { channels, sampleRate, bytesPerSample, float, dataStart: data.start, frames } : null;
}

/** Fills one Float32Array per channel (each `layout.frames` long) from the file's samples. */
export function fillWavChannels(bytes, layout, targets) {
  const { channels, bytesPerSample, dataStart, frames } = layout;
  const blockAlign = channels * bytesPerSample;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const read = layout.float
    ? (b, at) => view.getFloat32(at, true)
    : integerSampleReader(bytesPerSample, false);
  for (let c = 0; c < channels; c += 1) {
    const target = targets[c];
    for (let i = 0, at = dataStart + c * bytesPerSample; i < frames; i += 1, at += blockAlign) {
      target[i] = read(bytes, at);
    }
  }
}
