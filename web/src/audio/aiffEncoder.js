// AIFF writer: 16-bit big-endian PCM behind a 54-byte FORM/COMM/SSND header, one allocation.
import { channelsOf, writeAscii, writeInterleaved } from './pcm16.js';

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

/** The AIFF file of planar float `channels` (`length` frames at `sampleRate`) as an ArrayBuffer. */
export function encodeAiff(channels, sampleRate, length) {
  const count = channels.length;
  const dataBytes = length * count * 2;
  const out = new ArrayBuffer(AIFF_HEADER_BYTES + dataBytes);
  const view = new DataView(out);
  writeAscii(view, 0, 'FORM');
  view.setUint32(4, 46 + dataBytes);
  writeAscii(view, 8, 'AIFF');
  writeAscii(view, 12, 'COMM');
  view.setUint32(16, 18);
  view.setUint16(20, count);
  view.setUint32(22, length);
  view.setUint16(26, 16);
  new Uint8Array(out, 28, 10).set(extendedRateBytes(sampleRate));
  writeAscii(view, 38, 'SSND');
  view.setUint32(42, 8 + dataBytes);
  view.setUint32(46, 0);
  view.setUint32(50, 0);
  writeInterleaved(view, AIFF_HEADER_BYTES, channels, length, false);
  return out;
}

/** An AudioBuffer as an AIFF Blob of type "audio/aiff". */
export function audioBufferToAIFF(buffer) {
  return new Blob([encodeAiff(channelsOf(buffer), buffer.sampleRate, buffer.length)], { type: 'audio/aiff' });
}
