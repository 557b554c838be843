// MP3 writer on top of lamejs (given as an argument, so the same code runs in the encoding
// workers and on the page): 320 kbit/s, fed one MP3 frame (1152 samples) at a time.
// lamejs encodes without a bit reservoir, so every frame stands alone and a long input can be
// encoded in segments side by side and joined at frame boundaries.
import { audioBufferToWav } from './wavEncoder.js';
import { channelsOf, mp3Channel } from './pcm16.js';

export const MP3_KBPS = 320;
/** Samples per channel in one MPEG-1 Layer III frame (rates of 32 kHz and up). */
export const FRAME_SAMPLES = 1152;
/** Frames encoded before a segment's first kept frame, so the encoder's state has settled. */
const WARMUP_FRAMES = 8;
/** Frames encoded after a segment's last kept frame, so its look-ahead sees the real signal. */
const TAIL_FRAMES = 4;

const BITRATES = {
  mpeg1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
  mpeg2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
};
const RATES = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };

/** Byte offsets of the Layer III frames in `bytes`, and the end of the last one, as one array. */
export function mp3FrameOffsets(bytes) {
  const offsets = [];
  let at = 0;
  while (at + 4 <= bytes.length) {
    const b1 = bytes[at + 1];
    const b2 = bytes[at + 2];
    const version = (b1 >> 3) & 3;
    const rate = RATES[version]?.[(b2 >> 2) & 3];
    const kbps = (version === 3 ? BITRATES.mpeg1 : BITRATES.mpeg2)[b2 >> 4];
    if (bytes[at] !== 0xff || (b1 & 0xe0) !== 0xe0 || ((b1 >> 1) & 3) !== 1 || !rate || !kbps) {
      throw new Error(`no MP3 frame at byte ${at}`);
    }
    offsets.push(at);
    at += Math.floor(((version === 3 ? 144000 : 72000) * kbps) / rate) + ((b2 >> 1) & 1);
  }
  offsets.push(at);
  return offsets;
}

/** Gathers the encoder's output blocks: `keep(block)` each, then `bytes()` for them joined. */
function mp3Output() {
  const parts = [];
  let total = 0;
  return {
    keep(part) {
      if (part.length === 0) return;
      parts.push(new Uint8Array(part.buffer, part.byteOffset, part.length));
      total += part.length;
    },
    bytes() {
      const out = new Uint8Array(total);
      let at = 0;
      for (const part of parts) {
        out.set(part, at);
        at += part.length;
      }
      return out;
    },
  };
}

/**
 * Encodes up to two planar float channels with `lame` (the lamejs namespace) and answers the
 * MP3 bytes. Further channels are ignored: the encoder is created with at most two.
 */
export function encodeMp3(lame, channels, sampleRate) {
  const count = Math.min(channels.length, 2);
  const left = mp3Channel(channels[0]);
  return encodeMp3Input(lame, count, sampleRate, left, count > 1 ? mp3Channel(channels[1]) : left);
}

/** Encodes `count` (1 or 2) channels of MP3 encoder input (Int16Arrays) and answers the MP3 bytes. */
export function encodeMp3Input(lame, count, sampleRate, left, right) {
  const encoder = new lame.Mp3Encoder(count, sampleRate, MP3_KBPS);
  const output = mp3Output();
  for (let i = 0; i < left.length; i += FRAME_SAMPLES) {
    const end = Math.min(i + FRAME_SAMPLES, left.length);
    output.keep(encoder.encodeBuffer(left.subarray(i, end), right.subarray(i, end)));
  }
  output.keep(encoder.flush());
  return output.bytes();
}

/**
 * Splits `length` frames into at most `count` segments on frame boundaries for side-by-side
 * encoding. Each: the input range {from, to} (with warm-up and tail) and the frames of its
 * output to keep, {keepFrom, keepCount}; keepCount is null for the last (keep to the end).
 */
export function planMp3Segments(length, count) {
  const frames = Math.ceil(length / FRAME_SAMPLES);
  const parts = Math.max(1, Math.min(count, Math.floor(frames / (4 * (WARMUP_FRAMES + TAIL_FRAMES)))));
  const bounds = [];
  for (let i = 0; i <= parts; i++) bounds.push(Math.round((i * frames) / parts));
  return bounds.slice(0, -1).map((first, i) => {
    const last = i === parts - 1;
    const start = Math.max(0, first - WARMUP_FRAMES);
    return {
      from: start * FRAME_SAMPLES,
      to: last ? length : Math.min(length, (bounds[i + 1] + TAIL_FRAMES) * FRAME_SAMPLES),
      keepFrom: first - start,
      keepCount: last ? null : bounds[i + 1] - first,
    };
  });
}

/** Encodes one planned segment's input channels and answers only the frames it keeps. */
export function encodeMp3Segment(lame, channels, sampleRate, keepFrom, keepCount) {
  return keptMp3Frames(encodeMp3(lame, channels, sampleRate), keepFrom, keepCount);
}

/** The frames of a segment's MP3 that it keeps: `keepCount` from `keepFrom` on (null: to the end). */
export function keptMp3Frames(bytes, keepFrom, keepCount) {
  if (keepFrom === 0 && keepCount === null) return bytes;
  const offsets = mp3FrameOffsets(bytes);
  const frames = offsets.length - 1;
  const end = keepCount === null ? frames : Math.min(frames, keepFrom + keepCount);
  return bytes.subarray(offsets[Math.min(keepFrom, frames)], offsets[end]);
}

/**
 * An AudioBuffer as an MP3 Blob ("audio/mpeg") on the calling thread, or as the WAV Blob
 * ("audio/wav") when no lamejs is given; callers name the file by the Blob's type.
 */
export function audioBufferToMP3(buffer, lame = globalThis.lamejs) {
  if (!lame?.Mp3Encoder) {
    console.warn('lamejs MP3 encoder not loaded');
    return audioBufferToWav(buffer);
  }
  return new Blob([encodeMp3(lame, channelsOf(buffer), buffer.sampleRate)], { type: 'audio/mpeg' });
}
