// AIFF writer: 16-bit big-endian PCM behind a 54-byte FORM/COMM/SSND header, in one allocation,
// or in parts across tasks for long audio on the page thread.
import { channelsOf, interleavedBlobInTasks, writeAscii, writeInterleaved } from './pcm16.js';

export const AIFF_HEADER_BYTES = 54;

/** The 10 bytes of a sample rate as an 80-bit IEEE extended number (0 for no valid rate). */
export function extendedRateBytes(rate) {
  const bytes = new Uint8Array(10);
  if (!(rate > 0) || !Number.isFinite(rate)) return bytes;
  const exponent = Math.floor(Math.log2(rate));
  // The mantissa carries its integer bit: rate / 2^exponent lies in [1, 2).
  const mantissa = rate / 2 ** exponent;
  const high = Math.floor(mantissa * 2 ** 31);
  const low = Math.floor((mantissa * 2 ** 31 - high) * 2 ** 32);
  const view = new DataView(bytes.buffer);
  view.setUint16(0, 16383 + exponent);
  view.setUint32(2, high);
  view.setUint32(6, low);
  return bytes;
}

/** Writes the 54-byte header of an AIFF file with `count` channels of `length` frames at `sampleRate`. */
export function writeAiffHeader(view, count, sampleRate, length) {
  const dataBytes = length * count * 2;
  writeAscii(view, 0, 'FORM');
  view.setUint32(4, 46 + dataBytes);
  writeAscii(view, 8, 'AIFF');
  writeAscii(view, 12, 'COMM');
  view.setUint32(16, 18);
  view.setUint16(20, count);
  view.setUint32(22, length);
  view.setUint16(26, 16);
  new Uint8Array(view.buffer, 28, 10).set(extendedRateBytes(sampleRate));
  writeAscii(view, 38, 'SSND');
  view.setUint32(42, 8 + dataBytes);
  view.setUint32(46, 0);
  view.setUint32(50, 0);
}

/** The AIFF file of planar float `channels` (`length` frames at `sampleRate`) as an ArrayBuffer. */
export function encodeAiff(channels, sampleRate, length) {
  const out = new ArrayBuffer(AIFF_HEADER_BYTES + length * channels.length * 2);
  const view = new DataView(out);
  writeAiffHeader(view, channels.length, sampleRate, length);
  writeInterleaved(view, AIFF_HEADER_BYTES, channels, length, false);
  return out;
}

/** An AudioBuffer as the same AIFF Blob ("audio/aiff"), written in tasks short enough to keep the page responsive. */
export function audioBufferToAiffInTasks(buffer) {
  const header = new ArrayBuffer(AIFF_HEADER_BYTES);
  writeAiffHeader(new DataView(header), buffer.numberOfChannels, buffer.sampleRate, buffer.length);
  return interleavedBlobInTasks(header, channelsOf(buffer), buffer.length, false, 'audio/aiff');
}

/** An AudioBuffer as an AIFF Blob of type "audio/aiff". */
export function audioBufferToAIFF(buffer) {
  return new Blob([encodeAiff(channelsOf(buffer), buffer.sampleRate, buffer.length)], { type: 'audio/aiff' });
}
