// The page's build-time configuration. `web/build-config.js` (written at build time from the
// environment) sets one frozen global; without it every value falls back to its default.

const BUILD_CONFIG_GLOBAL = 'QUILLORBIT_BUILD_CONFIG';

/** Run address used when the build names none (the separation endpoint's public address). */
export const DEFAULT_BACKEND_URL = 'https://api.runpod.ai/v2/quillorbit-demucs/run';
/** Address of the auth and database service project when the build names none. */
export const DEFAULT_AUTH_URL = 'https://quillorbit.supabase.co';

let cached = null;

function readBuildConfig() {
  const raw = globalThis[BUILD_CONFIG_GLOBAL];
  return raw && typeof raw === 'object' ? raw : {};
}

/**
 * Answers the page configuration, read once from the build-time global:
 * {backendUrl, runpodApiKey, cdnHost, storageHosts, auth: {url, signInUrl, anonKey},
 * recaptchaSiteKey, siteUrl, lamejsUrl}.
 */
export function getConfig() {
  if (cached) return cached;
  const build = readBuildConfig();
  cached = Object.freeze({
    backendUrl: build.backendUrl || DEFAULT_BACKEND_URL,
    runpodApiKey: build.runpodApiKey || '',
    cdnHost: build.cdnHost || '',
    storageHosts: Object.freeze(Array.isArray(build.storageHosts) ? build.storageHosts.filter(Boolean) : []),
    auth: Object.freeze({
      url: build.auth?.url || DEFAULT_AUTH_URL,
      // X's sign-in goes through the service's public address, which may differ from the client's.
      signInUrl: build.auth?.signInUrl || build.auth?.url || DEFAULT_AUTH_URL,
      anonKey: build.auth?.anonKey || '',
    }),
    // The head loader adds the captcha script only when this key is set.
    recaptchaSiteKey: build.recaptchaSiteKey || '',
    // The site's own address ('' = the page's origin), where the offline page goes back to.
    siteUrl: build.siteUrl || '',
    // The MP3 encoding workers load the encoder script from here themselves.
    lamejsUrl: build.vendor?.lamejs || '',
  });
  return cached;
}
