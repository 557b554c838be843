// Decoding of fetched audio for the sub-separations: the shared audio context when the page has
// one, else a context of its own that is closed again.
import { withDecodingContext } from '../audio/decodingContext.js';

/** Decodes `bytes` with `sharedContext`, or with a temporary context when that is null. */
export function decodeAudioBytes(sharedContext, bytes) {
  if (sharedContext) return sharedContext.decodeAudioData(bytes);
  return withDecodingContext((context) => context.decodeAudioData(bytes));
}

/** Fetches `url` and decodes its bytes whatever the answer's status (a non-audio body fails to decode). */
export async function fetchAndDecode(sharedContext, url) {
  const response = await fetch(url);
  return decodeAudioBytes(sharedContext, await response.arrayBuffer());
}
