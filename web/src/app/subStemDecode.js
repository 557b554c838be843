// Decoding of fetched audio for the sub-separations: the shared audio context when the page has
// one, else a context of its own that is closed again. A 16-bit WAV at the context's rate is read
// directly in short tasks; anything else goes to the platform decoder.
import { withDecodingContext } from '../audio/decodingContext.js';
import { decodeStem } from '../audio/stemDecoder.js';
import { fetchStemBlob } from './stemFetches.js';

/** Decodes `bytes` (an ArrayBuffer or a Blob) with `sharedContext`, or with a temporary context when that is null. */
export function decodeAudioBytes(sharedContext, bytes) {
  if (sharedContext) return decodeStem(sharedContext, bytes);
  return withDecodingContext((context) => decodeStem(context, bytes));
}

/** Fetches `url` and decodes its bytes whatever the answer's status (a non-audio body fails to decode). */
export async function fetchAndDecode(sharedContext, url) {
  const response = await fetch(url);
  return decodeAudioBytes(sharedContext, await response.arrayBuffer());
}

/** Decodes one of the run's own stems, sharing its single request with the other askers. */
export async function fetchAndDecodeRunStem(sharedContext, url) {
  return decodeAudioBytes(sharedContext, await fetchStemBlob(url));
}
