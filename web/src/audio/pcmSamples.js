// Reading one PCM sample out of a file's bytes as a float in [-1, 1]. Integer samples are
// left-justified in whole bytes and divided by 2^(bits - 1), so no value needs clamping; 16-bit
// samples take the platform decoder's own scaling, so both give the very same float samples.

/** Scale of positive 16-bit samples: the platform decoder multiplies by this float32 value. */
export const PCM16_POSITIVE_SCALE = Math.fround(1 / 32767);

/** A 16-bit sample as the platform decoder gives it: negatives ÷ 32768, others × 1/32767. */
export function pcm16ToFloat(value) {
  return value < 0 ? value / 32768 : value * PCM16_POSITIVE_SCALE;
}

/** True where typed arrays keep their numbers little-endian, as WAV files do. */
export const LITTLE_ENDIAN_HOST = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

let copied = new Uint16Array(0); // the words of the last call that could not be seen in place

/**
 * `count` little-endian 16-bit words of `bytes` from `byteStart` on: seen in place where the
 * platform allows (an even address on a little-endian host), else copied into memory that the
 * next call reuses (a network body's pieces often split a frame at an odd byte; fresh memory for
 * each copy would cost more than the copy). Good until the next call.
 */
export function pcm16Words(bytes, byteStart, count) {
  const start = bytes.byteOffset + byteStart;
  if (LITTLE_ENDIAN_HOST && start % 2 === 0) return new Uint16Array(bytes.buffer, start, count);
  if (copied.length < count) copied = new Uint16Array(count);
  const words = copied.subarray(0, count);
  for (let i = 0, at = byteStart; i < count; i += 1, at += 2) words[i] = bytes[at] | (bytes[at + 1] << 8);
  return words;
}

let pcm16Table = null;

/** The platform decoder's float for every 16-bit sample, indexed by the sample's unsigned bits. */
export function pcm16FloatTable() {
  if (!pcm16Table) {
    pcm16Table = new Float32Array(65536);
    for (let bits = 0; bits < 65536; bits++) pcm16Table[bits] = pcm16ToFloat((bits << 16) >> 16);
  }
  return pcm16Table;
}

const readers = {
  be: {
    1: (b, at) => ((b[at] << 24) >> 24) / 128,
    2: (b, at) => pcm16ToFloat((b[at] << 24) >> 16 | b[at + 1]),
    3: (b, at) => ((b[at] << 24) >> 8 | (b[at + 1] << 8) | b[at + 2]) / 8388608,
    4: (b, at) => ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) / 2147483648,
  },
  le: {
    1: (b, at) => (b[at] - 128) / 128, // 8-bit WAV samples are unsigned
    2: (b, at) => pcm16ToFloat((b[at + 1] << 24) >> 16 | b[at]),
    3: (b, at) => ((b[at + 2] << 24) >> 8 | (b[at + 1] << 8) | b[at]) / 8388608,
    4: (b, at) => ((b[at + 3] << 24) | (b[at + 2] << 16) | (b[at + 1] << 8) | b[at]) / 2147483648,
  },
};

/**
 * A function (bytes, offset) -> sample for integer samples of `bytesPerSample` bytes, big- or
 * little-endian; null for widths other than 1 to 4 bytes.
 */
export function integerSampleReader(bytesPerSample, bigEndian) {
  return readers[bigEndian ? 'be' : 'le'][bytesPerSample] ?? null;
}
