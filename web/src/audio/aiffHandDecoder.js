// Hand decoding of AIFF files the platform decoder refuses: the file's layout, the length of the
// 44100 Hz buffer it fills, and the fill itself (bytes in, channel data out). Pure; callers own
// the buffers. Crafted headers cannot make it read past the file or size a buffer beyond the cap.
import { decodeExtended80, walkAiffChunks } from './aiffChunks.js';
import { fourCC, readU16BE, readU32BE } from './byteReaders.js';
import { integerSampleReader } from './pcmSamples.js';

export const BUFFER_RATE = 44100;
const MAX_SOURCE_RATE = 768000;
const DEFAULT_LAYOUT = Object.freeze({
  channels: 2, frames: 0, sampleSize: 16, sampleRate: BUFFER_RATE, soundStart: -1, soundBytes: 0,
});

/** A usable source rate, or null for one that is not finite, not positive or above 768 kHz. */
export function usableSourceRate(rate) {
  return Number.isFinite(rate) && rate > 0 && rate <= MAX_SOURCE_RATE ? rate : null;
}

/**
 * The COMM and SSND facts of an AIFF file: channels, frames (COMM's count, lowered to what the
 * sound data really holds when there is any), sample size, source rate (44100 when unusable),
 * and where the sound data starts (-1 without any) and how many bytes of it the file holds.
 * `bytes` may be the file's head alone (its chunks up to SSND's header) when `fileLength` is given.
 */
export function readAiffLayout(bytes, fileLength = bytes.length) {
  const layout = { ...DEFAULT_LAYOUT, hasComm: false };
  if (fourCC(bytes, 0) !== 'FORM' || fourCC(bytes, 8) !== 'AIFF') return layout;
  walkAiffChunks(bytes, (id, start, size) => {
    if (id === 'COMM' && start + 26 <= bytes.length) {
      layout.hasComm = true;
      layout.channels = readU16BE(bytes, start + 8);
      layout.frames = readU32BE(bytes, start + 10);
      layout.sampleSize = readU16BE(bytes, start + 14);
      layout.sampleRate = usableSourceRate(decodeExtended80(bytes, start + 16)) ?? BUFFER_RATE;
    } else if (id === 'SSND' && start + 16 <= bytes.length) {
      const offset = readU32BE(bytes, start + 8);
      layout.soundStart = start + 16 + offset;
      const declared = Math.max(0, size - 8 - offset);
      layout.soundBytes = Math.max(0, Math.min(declared, fileLength - layout.soundStart));
    }
    return layout.hasComm && layout.soundStart >= 0;
  });
  if (layout.soundStart >= 0) {
    const frameBytes = layout.channels * Math.ceil(layout.sampleSize / 8);
    const held = frameBytes > 0 ? Math.floor(layout.soundBytes / frameBytes) : 0;
    layout.frames = layout.hasComm ? Math.min(layout.frames, held) : held;
  }
  return layout;
}

/**
 * The song's true duration in seconds, and the frames of the 44100 Hz buffer for it, which stop
 * at `maxSeconds` to bound its memory. A file without COMM counts as 30 s.
 */
export function planAiffBuffer(layout, maxSeconds) {
  const duration = layout.hasComm ? layout.frames / layout.sampleRate : 30;
  return { duration, length: Math.floor(Math.min(duration, maxSeconds) * BUFFER_RATE) };
}

/** The first buffer frame that takes its sample from source frame `source` or a later one. */
function firstBufferFrame(source, ratio) {
  let i = Math.floor(source / ratio);
  while (Math.floor(i * ratio) < source) i += 1;
  while (i > 0 && Math.floor((i - 1) * ratio) >= source) i -= 1;
  return i;
}

/** Buffer frames {from, to} that take their samples from source frames `first` to `first + count`. */
export function aiffBufferFrames(layout, first, count) {
  const ratio = layout.sampleRate / BUFFER_RATE;
  return { from: firstBufferFrame(first, ratio), to: firstBufferFrame(first + count, ratio) };
}

/** How many source frames a buffer of `length` frames reads. */
export function aiffSourceFrames(layout, length) {
  if (length < 1) return 0;
  return Math.min(layout.frames, Math.floor((length - 1) * (layout.sampleRate / BUFFER_RATE)) + 1);
}

/**
 * Fills frames `from` to `to` of `left` and `right` (equal lengths) from the file's sound data.
 * Buffer frame i takes source frame floor(i × rate ÷ 44100), so the song keeps its length and
 * pitch. Samples are big-endian, left-justified in whole bytes; wider than 32 bits gives silence.
 * `bytes` is the file from byte `bytesAt` on (the whole file by default). Returns the frames filled.
 */
export function fillAiffChannels(bytes, layout, left, right, from = 0, to = left.length, bytesAt = 0) {
  if (layout.soundStart < 0 || layout.channels < 1) return 0;
  const bytesPerSample = Math.ceil(layout.sampleSize / 8);
  const read = integerSampleReader(bytesPerSample, true);
  if (!read) return 0; // wider than 32 bits: the buffer stays silent
  const frameBytes = layout.channels * bytesPerSample;
  const rightOffset = layout.channels > 1 ? bytesPerSample : 0;
  const ratio = layout.sampleRate / BUFFER_RATE;
  const count = Math.min(to, Math.ceil(layout.frames / ratio));
  const soundStart = layout.soundStart - bytesAt;
  let filled = 0;
  for (let i = from; i < count; i += 1) {
    const source = Math.floor(i * ratio);
    if (source >= layout.frames) break;
    const at = soundStart + source * frameBytes;
    left[i] = read(bytes, at);
    right[i] = read(bytes, at + rightOffset);
    filled = i + 1;
  }
  return filled;
}

/**
 * Fills frames `from` to `to` of `left` and `right` with the moving synthetic pattern used when a
 * file has no sound data.
 */
export function fillSyntheticPattern(left, right, random = Math.random, from = 0, to = left.length) {
  const length = left.length;
  for (let i = from; i < to; i += 1) {
    const t = i / length;
    const f1 = 0.1 + 0.05 * Math.sin(4 * Math.PI * t);
    const f2 = 0.05 + 0.02 * Math.cos(2 * Math.PI * t);
    const a = 0.3 + 0.2 * Math.sin(8 * Math.PI * t) + 0.1 * Math.sin(16 * Math.PI * t);
    const value = Math.sin(2 * Math.PI * f1 * i) * a * (0.5 + 0.5 * Math.sin(2 * Math.PI * f2 * i)) * (0.9 + 0.1 * random());
    left[i] = value;
    right[i] = 0.9 * value;
  }
}
