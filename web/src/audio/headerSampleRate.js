// The true sample rate of a song read from its file header. The platform decoder resamples
// everything to 44100 Hz, so this is the only place the original rate is known.
import { decodeExtended80, walkAiffChunks } from './aiffChunks.js';
import { fourCC, readU32LE } from './byteReaders.js';
import { walkRiffChunks } from './riffChunks.js';

export const DEFAULT_RATE = 44100;
const SCAN_WINDOW = 10000; // WAV chunk walk and MP3 frame scan look no further than this

const MP3_RATES = {
  3: [44100, 48000, 32000], // MPEG-1
  2: [22050, 24000, 16000], // MPEG-2
  0: [11025, 12000, 8000], //  MPEG-2.5
};

/** WAV: the rate of the "fmt " chunk among the chunks starting in the first 10 000 bytes. */
export function readWavRate(bytes) {
  if (fourCC(bytes, 0) !== 'RIFF') return DEFAULT_RATE;
  let rate = DEFAULT_RATE;
  walkRiffChunks(bytes, SCAN_WINDOW, (id, start) => {
    if (id !== 'fmt ') return false;
    if (start + 16 <= bytes.length) rate = readU32LE(bytes, start + 12);
    return true;
  });
  return rate;
}

/** AIFF and AIFC: the 80-bit rate of the COMM chunk (0 when that field is zero). */
export function readAiffRate(bytes) {
  if (fourCC(bytes, 0) !== 'FORM') return DEFAULT_RATE;
  let rate = DEFAULT_RATE;
  walkAiffChunks(bytes, (id, start) => {
    if (id !== 'COMM') return false;
    rate = decodeExtended80(bytes, start + 16);
    return true;
  });
  return rate;
}

/** FLAC: the 20-bit rate of the STREAMINFO block that must follow the marker. */
export function readFlacRate(bytes) {
  if (fourCC(bytes, 0) !== 'fLaC' || bytes.length < 21) return DEFAULT_RATE;
  return (bytes[18] << 12) | (bytes[19] << 4) | (bytes[20] >> 4);
}

/** Where the audio starts after any ID3v2 tags (ten-byte header, sync-safe size, optional footer). */
export function skipId3v2(bytes) {
  let pos = 0;
  while (fourCC(bytes, pos).startsWith('ID3') && pos + 10 <= bytes.length) {
    const size = ((bytes[pos + 6] & 0x7f) << 21) | ((bytes[pos + 7] & 0x7f) << 14)
      | ((bytes[pos + 8] & 0x7f) << 7) | (bytes[pos + 9] & 0x7f);
    const footer = bytes[pos + 5] & 0x10 ? 10 : 0;
    pos += 10 + size + footer;
  }
  return pos;
}

/**
 * The rate of an MPEG audio frame header (bytes b1 and b2 after the 0xFF), or 0 when the header
 * is not valid: reserved version, reserved layer, bad bitrate index or reserved rate index.
 */
export function mp3FrameRate(b1, b2) {
  if ((b1 & 0xe0) !== 0xe0) return 0;
  const version = (b1 >> 3) & 3;
  const layer = (b1 >> 1) & 3;
  const bitrateIndex = b2 >> 4;
  const rateIndex = (b2 >> 2) & 3;
  if (version === 1 || layer === 0 || bitrateIndex === 15 || rateIndex === 3) return 0;
  return MP3_RATES[version][rateIndex];
}

/** MP3: the rate of the first valid frame header in the 10 000 bytes after any ID3v2 tag. */
export function readMp3Rate(bytes) {
  const start = skipId3v2(bytes);
  const limit = Math.min(bytes.length - 4, start + SCAN_WINDOW);
  for (let pos = start; pos < limit; pos += 1) {
    if (bytes[pos] !== 0xff) continue;
    const rate = mp3FrameRate(bytes[pos + 1], bytes[pos + 2]);
    if (rate) return rate;
  }
  return DEFAULT_RATE;
}

const READERS = {
  wav: readWavRate,
  wave: readWavRate,
  aiff: readAiffRate,
  aif: readAiffRate,
  aifc: readAiffRate,
  flac: readFlacRate,
  mp3: readMp3Rate,
};

/** The header's sample rate in Hz for a file of this extension; 44100 when it tells nothing. */
export function readHeaderSampleRate(data, extension) {
  const reader = READERS[extension];
  if (!reader) return DEFAULT_RATE;
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
  return reader(bytes);
}
