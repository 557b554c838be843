// Reading fixed-size fields out of a file's bytes (a Uint8Array). Callers keep offsets inside
// the bytes; fourCC alone checks, because format tests probe files of any length.

/** The four-character code at `offset`, or '' past the end. */
export function fourCC(bytes, offset) {
  if (offset < 0 || offset + 4 > bytes.length) return '';
  return String.fromCharCode(bytes[offset], bytes[offset + 1], bytes[offset + 2], bytes[offset + 3]);
}

/** Big-endian unsigned 16-bit value. */
export function readU16BE(bytes, offset) {
  return (bytes[offset] << 8) | bytes[offset + 1];
}

/** Big-endian unsigned 32-bit value. */
export function readU32BE(bytes, offset) {
  return ((bytes[offset] << 24) | (bytes[offset + 1] << 16) | (bytes[offset + 2] << 8) | bytes[offset + 3]) >>> 0;
}

/** Little-endian unsigned 16-bit value. */
export function readU16LE(bytes, offset) {
  return bytes[offset] | (bytes[offset + 1] << 8);
}

/** Little-endian unsigned 32-bit value. */
export function readU32LE(bytes, offset) {
  return (bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) | (bytes[offset + 3] << 24)) >>> 0;
}
