// Finding the stored file that a job's audio address names: only the stand-in's own storage
// and CDN hosts are read, never another address.
import { STORAGE_FORMS } from '../addresses.mjs';
import { keyFromPath } from '../lib/http.mjs';

/** The stored object ({file, ...}) at `address`; throws a clear Error for anything else. */
export async function findStoredAudio(address, { store, addresses }, field = 'audio_url') {
  let url;
  try {
    url = new URL(address);
  } catch {
    throw new Error(`${field} is not an address: ${address}`);
  }
  const storage = STORAGE_FORMS.find((s) => `${s.ip}:${addresses.port}` === url.host);
  const onCdn = url.host === addresses.cdnHost;
  if (url.protocol !== 'http:' || (!storage && !onCdn)) {
    throw new Error(`${field} is not on this service's storage: ${address}`);
  }
  const key = keyFromPath(url.pathname);
  const object = key && (onCdn ? await store.find(key) : await store.stat(storage.bucket, key));
  if (!object) throw new Error(`No stored file at ${field}: ${address}`);
  return object;
}
