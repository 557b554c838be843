// The MP3 of a fetched stem file. A 16-bit WAV at the decoding rate goes to workers that read
// the file themselves; any other file, or a failure there, is decoded on the page and its
// buffer encoded, which gives the very same MP3.
import { withDecodingContext } from './decodingContext.js';
import { encodeMp3OffThread, encodeWavFileMp3OffThread } from './mp3OffThread.js';
import { decodeStem, directStemLayout } from './stemDecoder.js';

/**
 * The 320 kbit/s MP3 Blob of a stem file (a Blob or an ArrayBuffer) with the lamejs build at
 * `lamejsUrl`; the WAV Blob when the page has no lamejs.
 */
export async function stemFileToMp3(file, lamejsUrl) {
  const direct = globalThis.lamejs?.Mp3Encoder && lamejsUrl && file instanceof Blob
    && await withDecodingContext((context) => directStemLayout(file, context.sampleRate));
  if (direct) {
    try {
      return await encodeWavFileMp3OffThread(file, direct, lamejsUrl);
    } catch (error) {
      console.warn('⚠️ MP3 workers could not read the stem, decoding it on the page:', error);
    }
  }
  const buffer = await withDecodingContext((context) => decodeStem(context, file));
  return encodeMp3OffThread(buffer, lamejsUrl);
}
