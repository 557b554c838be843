// The auth and database client library's factory, once the head loader's script has run.

/** Resolves with the library's `createClient`, or null (logged) when it did not load. */
export async function loadClientFactory() {
  try {
    await window.quillVendorScripts?.supabase;
  } catch { /* reported by the loader */ }
  const factory = globalThis.supabase?.createClient;
  if (typeof factory !== 'function') console.error('❌ The auth client library is not available');
  return factory ?? null;
}
