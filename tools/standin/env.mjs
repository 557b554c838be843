// Prints the shell exports of the development and test environment for QUILL_PORT:
// every stand-in address as the page's build-time values, and the per-machine secrets.
// Used by env.sh; prints nothing secret anywhere else.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { addressesFor, portFromEnv } from './addresses.mjs';
import { loadSecrets } from './secrets.mjs';

/** The environment that points the page and the host at the stand-in on `port`. */
export function standinEnvironment(port, secrets) {
  const a = addressesFor(port);
  return {
    QUILL_WEB_ORIGIN: a.webOrigin,
    QUILL_BACKEND_URL: a.backendUrl,
    QUILL_RUNPOD_API_KEY: secrets.QUILL_RUNPOD_API_KEY,
    QUILL_CDN_HOST: a.cdnHost,
    QUILL_STORAGE_HOSTS: a.storageHosts.join(','),
    QUILL_SITE_URL: '',
    QUILL_SUPABASE_URL: a.authUrl,
    QUILL_SUPABASE_SIGNIN_URL: a.authUrl,
    QUILL_SUPABASE_ANON_KEY: secrets.QUILL_SUPABASE_ANON_KEY,
    QUILL_AUTH_JWT_SECRET: secrets.QUILL_AUTH_JWT_SECRET,
    QUILL_FONTS_BASE_URL: '/vendor/fonts',
    QUILL_LAMEJS_URL: '/vendor/lame.min.js',
    QUILL_SUPABASE_JS_URL: '/vendor/supabase.js',
    // Unset ids leave the captcha and the analytics tags out: nothing is sent outside.
    QUILL_RECAPTCHA_SITE_KEY: '',
    QUILL_CLARITY_ID: '',
    QUILL_GOOGLE_ADS_ID: '',
    QUILL_META_PIXEL_ID: '',
  };
}

const quote = (value) => `'${String(value).replace(/'/g, `'\\''`)}'`;

if (fileURLToPath(import.meta.url) === path.resolve(process.argv[1] ?? '')) {
  try {
    const env = standinEnvironment(portFromEnv(), loadSecrets());
    process.stdout.write(Object.entries(env).map(([k, v]) => `export ${k}=${quote(v)}\n`).join(''));
  } catch (error) {
    console.error(`tools/standin/env.mjs: ${error.message}`);
    process.exit(1);
  }
}
