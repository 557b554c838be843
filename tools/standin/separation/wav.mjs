// Reading RIFF/WAVE headers.
import { open } from 'node:fs/promises';

/** Format and data position of a WAV file from its first bytes; throws for anything else. */
export function parseWavHeader(buf) {
  if (buf.length < 12 || buf.toString('ascii', 0, 4) !== 'RIFF' || buf.toString('ascii', 8, 12) !== 'WAVE') {
    throw new Error('not a RIFF/WAVE file');
  }
  let fmt = null;
  for (let offset = 12; offset + 8 <= buf.length;) {
    const id = buf.toString('ascii', offset, offset + 4);
    const size = buf.readUInt32LE(offset + 4);
    if (id === 'fmt ' && offset + 24 <= buf.length) {
      fmt = {
        format: buf.readUInt16LE(offset + 8),
        channels: buf.readUInt16LE(offset + 10),
        sampleRate: buf.readUInt32LE(offset + 12),
        bitsPerSample: buf.readUInt16LE(offset + 22),
      };
    } else if (id === 'data') {
      if (!fmt) throw new Error('WAV data chunk before its format chunk');
      const frameBytes = fmt.channels * (fmt.bitsPerSample / 8);
      return { ...fmt, dataOffset: offset + 8, dataSize: size, frames: Math.floor(size / frameBytes) };
    }
    offset += 8 + size + (size & 1);
  }
  throw new Error('WAV file without a data chunk');
}

/** The first `length` bytes of a file (fewer when it is shorter). */
export async function readFileHead(file, length) {
  const handle = await open(file, 'r');
  try {
    const buf = Buffer.alloc(length);
    const { bytesRead } = await handle.read(buf, 0, length, 0);
    return buf.subarray(0, bytesRead);
  } finally {
    await handle.close();
  }
}

/** The header of a WAV file on disk. */
export async function readWavHeader(file) {
  return parseWavHeader(await readFileHead(file, 64 * 1024));
}
