// The RIFF container of WAV files: its chunk list.
import { fourCC, readU32LE } from './byteReaders.js';

/**
 * Calls `visit(id, start, size)` for each chunk of a RIFF file that starts from byte 12 below
 * `limit` (and whose header fits); `visit` returns true to stop. Odd sizes skip a pad byte.
 */
export function walkRiffChunks(bytes, limit, visit) {
  const end = Math.min(bytes.length - 8, limit);
  let pos = 12;
  while (pos < end) {
    const size = readU32LE(bytes, pos + 4);
    if (visit(fourCC(bytes, pos), pos, size)) return;
    pos += 8 + size + (size & 1);
  }
}
