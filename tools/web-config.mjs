#!/usr/bin/env node
// node tools/web-config.mjs [--out FILE]
// Writes web/build-config.js: a classic script that sets the frozen global
// QUILLORBIT_BUILD_CONFIG from the build environment (see README.md, "Configuration").
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const DEFAULT_OUT = path.join(REPO_ROOT, 'web', 'build-config.js');

const PRODUCTION_AUTH_URL = 'https://quillorbit.supabase.co';

/** Each build-time value: its variable, where it goes in the config, its kind and default. */
export const VARIABLES = [
  { name: 'QUILL_BACKEND_URL', at: 'backendUrl', kind: 'url', fallback: 'https://api.runpod.ai/v2/quillorbit-demucs/run' },
  { name: 'QUILL_RUNPOD_API_KEY', at: 'runpodApiKey', kind: 'key', fallback: '' },
  { name: 'QUILL_CDN_HOST', at: 'cdnHost', kind: 'host', fallback: 'd2quillorbit.cloudfront.net' },
  {
    name: 'QUILL_STORAGE_HOSTS', at: 'storageHosts', kind: 'storageHosts',
    fallback: [
      'quillorbit-uploads.s3.us-east-1.amazonaws.com',
      'quillorbit-audio-files.s3.amazonaws.com', 'quillorbit-audio-files.s3.us-east-1.amazonaws.com',
      'quillorbit-stems.s3.amazonaws.com', 'quillorbit-stems.s3.us-east-1.amazonaws.com',
    ].join(','),
  },
  { name: 'QUILL_SITE_URL', at: 'siteUrl', kind: 'url', fallback: '' },
  { name: 'QUILL_EXPLAINER_VIDEO_URL', at: 'explainerVideoUrl', kind: 'url', fallback: '' },
  { name: 'QUILL_SUPABASE_URL', at: 'auth.url', kind: 'url', fallback: PRODUCTION_AUTH_URL },
  { name: 'QUILL_SUPABASE_SIGNIN_URL', at: 'auth.signInUrl', kind: 'url', fallback: (env) => env.QUILL_SUPABASE_URL || PRODUCTION_AUTH_URL },
  { name: 'QUILL_SUPABASE_ANON_KEY', at: 'auth.anonKey', kind: 'key', fallback: '' },
  { name: 'QUILL_RECAPTCHA_SITE_KEY', at: 'recaptchaSiteKey', kind: 'id', fallback: '' },
  { name: 'QUILL_FONTS_BASE_URL', at: 'vendor.fontsBaseUrl', kind: 'load', fallback: 'https://fonts.googleapis.com' },
  { name: 'QUILL_LAMEJS_URL', at: 'vendor.lamejs', kind: 'load', fallback: 'https://cdnjs.cloudflare.com/ajax/libs/lamejs/1.2.1/lame.min.js' },
  { name: 'QUILL_SUPABASE_JS_URL', at: 'vendor.supabaseJs', kind: 'load', fallback: 'https://cdn.jsdelivr.net/npm/@supabase/supabase-js@2/dist/umd/supabase.js' },
  { name: 'QUILL_RECAPTCHA_SCRIPT_URL', at: 'vendor.recaptcha', kind: 'load', fallback: 'https://www.google.com/recaptcha/api.js' },
  { name: 'QUILL_CLARITY_ID', at: 'analytics.clarityId', kind: 'id', fallback: '' },
  { name: 'QUILL_CLARITY_SCRIPT_URL', at: 'analytics.clarityScriptUrl', kind: 'load', fallback: 'https://www.clarity.ms/tag/' },
  { name: 'QUILL_GOOGLE_ADS_ID', at: 'analytics.googleAdsId', kind: 'id', fallback: '' },
  { name: 'QUILL_GTAG_SCRIPT_URL', at: 'analytics.gtagScriptUrl', kind: 'load', fallback: 'https://www.googletagmanager.com/gtag/js' },
  { name: 'QUILL_META_PIXEL_ID', at: 'analytics.metaPixelId', kind: 'id', fallback: '' },
  { name: 'QUILL_META_PIXEL_SCRIPT_URL', at: 'analytics.metaPixelScriptUrl', kind: 'load', fallback: 'https://connect.facebook.net/en_US/fbevents.js' },
];

function httpUrl(text) {
  try {
    const url = new URL(text);
    return (url.protocol === 'http:' || url.protocol === 'https:') && !url.username && !url.password;
  } catch {
    return false;
  }
}

function hostForm(text) {
  try {
    return new URL(`http://${text}`).host === text.toLowerCase() && !/[/?#@]/.test(text);
  } catch {
    return false;
  }
}

const isLoad = (t) => httpUrl(t) || /^\/(?!\/)[\x21-\x7e]*$/.test(t);

/** Per kind: [check of the text, its value in the config, what a valid value looks like]. */
const KINDS = {
  url: [httpUrl, (t) => t, 'an http(s) address'],
  load: [isLoad, (t) => t, 'an http(s) address or a path on the page\'s origin starting with "/"'],
  host: [hostForm, (t) => t.toLowerCase(), 'a host name with an optional port, no scheme or path'],
  storageHosts: [(t) => t.split(',').length === 5 && t.split(',').every((h) => hostForm(h.trim())),
    (t) => t.split(',').map((h) => h.trim().toLowerCase()), 'five hosts separated by commas'],
  id: [(t) => /^[A-Za-z0-9_-]{1,100}$/.test(t), (t) => t, 'letters, digits, "-" and "_"'],
  key: [(t) => /^[\x21-\x7e]{1,4096}$/.test(t), (t) => t, 'printable characters without spaces'],
};

function setAt(target, dotted, value) {
  const keys = dotted.split('.');
  const last = keys.pop();
  let node = target;
  for (const key of keys) node = node[key] ??= {};
  node[last] = value;
}

/** The page configuration for an environment; throws one error listing every bad value. */
export function buildConfig(env) {
  const config = {};
  const problems = [];
  for (const v of VARIABLES) {
    const given = (env[v.name] ?? '').trim();
    const text = given || (typeof v.fallback === 'function' ? v.fallback(env) : v.fallback);
    const [check, convert, expected] = KINDS[v.kind];
    if (text === '') {
      setAt(config, v.at, '');
    } else if (!check(text)) {
      problems.push(`${v.name} must be ${expected}, not ${JSON.stringify(text)}`);
    } else {
      setAt(config, v.at, convert(text));
    }
  }
  if (problems.length) throw new Error(`invalid build configuration:\n  ${problems.join('\n  ')}`);
  return config;
}

/** The classic script that publishes `config` as the frozen global QUILLORBIT_BUILD_CONFIG. */
export function renderConfigScript(config) {
  return `// Generated by tools/web-config.mjs from the build environment; do not edit.
(function () {
  'use strict';
  function freeze(value) {
    if (value && typeof value === 'object') {
      Object.keys(value).forEach(function (key) { freeze(value[key]); });
      Object.freeze(value);
    }
    return value;
  }
  Object.defineProperty(window, 'QUILLORBIT_BUILD_CONFIG', {
    value: freeze(${JSON.stringify(config, null, 2).replace(/\n/g, '\n    ')}),
    enumerable: true,
  });
})();
`;
}

function main() {
  const { out } = parseArgs({ options: { out: { type: 'string', default: DEFAULT_OUT } } }).values;
  const config = buildConfig(process.env);
  const script = renderConfigScript(config);
  let current = null;
  try {
    current = readFileSync(out, 'utf8');
  } catch { /* first build */ }
  // Unchanged files keep their time stamp, so builds that embed the page do not redo work.
  mkdirSync(path.dirname(out), { recursive: true });
  if (current !== script) writeFileSync(out, script, { mode: 0o600 });
  chmodSync(out, 0o600);
  console.log(`web-config: ${path.relative(process.cwd(), out)} (GPU jobs at ${config.backendUrl})`);
  if (!config.runpodApiKey) {
    console.warn('web-config: QUILL_RUNPOD_API_KEY is not set: the GPU job service will refuse the page\'s jobs');
  }
}

if (fileURLToPath(import.meta.url) === path.resolve(process.argv[1] ?? '')) {
  try {
    main();
  } catch (error) {
    console.error(`web-config: ${error.message}`);
    process.exit(1);
  }
}
