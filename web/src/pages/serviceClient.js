// A client of the auth and database service for the stand-alone pages (contact form, contact
// administration), from the build-time address and public key.
import { getConfig } from '../api/config.js';
import { loadClientFactory } from '../auth/clientFactory.js';

/** Resolves with a new client, or null (logged) when the library or the configuration is missing. */
export async function createServiceClient() {
  const createClient = await loadClientFactory();
  const { url, anonKey } = getConfig().auth;
  if (!createClient || !anonKey) return null;
  // The page's own address is never read for tokens: only the application page signs in from links.
  return createClient(url, anonKey, { auth: { detectSessionInUrl: false } });
}
