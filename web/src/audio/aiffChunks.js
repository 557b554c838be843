// The AIFF container: its chunk list and the 80-bit extended number of its sample rate.
// Callers pass a Uint8Array; nothing here allocates more than a few numbers.
import { fourCC, readU32BE } from './byteReaders.js';

const TWO_POW_32 = 2 ** 32;

/**
 * The 80-bit extended number in the ten bytes from `offset`, rounded to an integer. Zero gives 0,
 * an exponent of 0x7FFF (infinity or NaN) gives 44100; fewer than ten bytes give 44100 too.
 */
export function decodeExtended80(bytes, offset = 0) {
  if (offset < 0 || offset + 10 > bytes.length) return 44100;
  const b = (i) => bytes[offset + i];
  const negative = (b(0) & 0x80) !== 0;
  const exponent = ((b(0) & 0x7f) << 8) | b(1);
  const mantissa = readU32BE(bytes, offset + 2) * TWO_POW_32 + readU32BE(bytes, offset + 6);
  if (exponent === 0 && mantissa === 0) return 0;
  if (exponent === 0x7fff) return 44100;
  const value = Math.round(mantissa * 2 ** (exponent - 16383 - 63));
  return negative ? -value : value;
}

/**
 * Calls `visit(id, start, size)` for each chunk of a FORM file, from byte 12 while a chunk's
 * header fits; `visit` returns true to stop. Sizes are rounded up to even when skipping.
 */
export function walkAiffChunks(bytes, visit) {
  let pos = 12;
  while (pos < bytes.length - 8) {
    const id = fourCC(bytes, pos);
    const size = readU32BE(bytes, pos + 4);
    if (visit(id, pos, size)) return;
    pos += 8 + size + (size & 1);
  }
}
