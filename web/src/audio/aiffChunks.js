// The AIFF container: its chunk list and the 80-bit extended number of its sample rate.
// Callers pass a Uint8Array; nothing here allocates more than a few numbers.

const TWO_POW_32 = 2 ** 32;

/** The four-character code at `offset`, or '' past the end. */
export function fourCC(bytes, offset) {
  if (offset < 0 || offset + 4 > bytes.length) return '';
  return String.fromCharCode(bytes[offset], bytes[offset + 1], bytes[offset + 2], bytes[offset + 3]);
}

/**
 * The 80-bit extended number in the ten bytes from `offset`, rounded to an integer. Zero gives 0,
 * an exponent of 0x7FFF (infinity or NaN) gives 44100; fewer than ten bytes give 44100 too.
 */
export function decodeExtended80(bytes, offset = 0) {
  if (offset < 0 || offset + 10 > bytes.length) return 44100;
  const b = (i) => bytes[offset + i];
  const negative = (b(0) & 0x80) !== 0;
  const exponent = ((b(0) & 0x7f) << 8) | b(1);
  const hi = ((b(2) << 24) | (b(3) << 16) | (b(4) << 8) | b(5)) >>> 0;
  const lo = ((b(6) << 24) | (b(7) << 16) | (b(8) << 8) | b(9)) >>> 0;
  if (exponent === 0 && hi === 0 && lo === 0) return 0;
  if (exponent === 0x7fff) return 44100;
  const mantissa = hi * TWO_POW_32 + lo;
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

/** Big-endian unsigned 32-bit value at `offset` (the caller keeps it inside the bytes). */
export function readU32BE(bytes, offset) {
  return ((bytes[offset] << 24) | (bytes[offset + 1] << 16) | (bytes[offset + 2] << 8) | bytes[offset + 3]) >>> 0;
}

/** Big-endian unsigned 16-bit value at `offset`. */
export function readU16BE(bytes, offset) {
  return (bytes[offset] << 8) | bytes[offset + 1];
}
