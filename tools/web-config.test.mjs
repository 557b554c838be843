// The build-time page configuration: defaults, the stand-in's values, refusals, and the
// script that publishes it.
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { mkdtemp, rm, stat } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';
import { addressesFor } from './standin/addresses.mjs';
import { standinEnvironment } from './standin/env.mjs';
import { loadSecrets } from './standin/secrets.mjs';
import { VARIABLES, buildConfig, renderConfigScript } from './web-config.mjs';

test('without an environment the production defaults apply and the GPU key stays empty', () => {
  const config = buildConfig({});
  assert.match(config.backendUrl, /^https:\/\/api\.runpod\.ai\/v2\/[\w-]+\/run$/);
  assert.equal(config.runpodApiKey, '');
  assert.equal(config.storageHosts.length, 5);
  assert.ok(!config.storageHosts.includes(config.cdnHost));
  assert.equal(config.siteUrl, '');
  assert.equal(config.auth.signInUrl, config.auth.url);
  for (const id of ['clarityId', 'googleAdsId', 'metaPixelId']) assert.equal(config.analytics[id], '');
  assert.equal(config.recaptchaSiteKey, '');
  assert.equal(config.vendor.fontsBaseUrl, 'https://fonts.googleapis.com');
});

test('the stand-in environment points every address at the stand-in', async () => {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'quill-secrets-'));
  try {
    const file = path.join(dir, 'secrets.env');
    const secrets = loadSecrets(file);
    assert.equal((await stat(file)).mode & 0o777, 0o600);
    assert.deepEqual(loadSecrets(file), secrets, 'made once, then reused');

    // The public key is an "anon" token signed with the auth secret.
    const [head, body, signature] = secrets.QUILL_SUPABASE_ANON_KEY.split('.');
    assert.equal(JSON.parse(Buffer.from(body, 'base64url')).role, 'anon');
    assert.equal(createHmac('sha256', secrets.QUILL_AUTH_JWT_SECRET).update(`${head}.${body}`).digest('base64url'), signature);

    const a = addressesFor(4321);
    const config = buildConfig(standinEnvironment(4321, secrets));
    assert.equal(config.backendUrl, a.backendUrl);
    assert.equal(config.runpodApiKey, secrets.QUILL_RUNPOD_API_KEY);
    assert.equal(config.cdnHost, a.cdnHost);
    assert.deepEqual(config.storageHosts, a.storageHosts);
    assert.deepEqual(config.auth, { url: a.authUrl, signInUrl: a.authUrl, anonKey: secrets.QUILL_SUPABASE_ANON_KEY });
    assert.deepEqual(config.vendor, {
      fontsBaseUrl: '/vendor/fonts', lamejs: '/vendor/lame.min.js', supabaseJs: '/vendor/supabase.js',
      recaptcha: 'https://www.google.com/recaptcha/api.js', // never loaded: no site key
    });
    // Nothing the page loads or calls leaves the machine; the tags and captcha are left out.
    assert.deepEqual([config.recaptchaSiteKey, config.analytics.clarityId, config.analytics.googleAdsId, config.analytics.metaPixelId], ['', '', '', '']);
    const { recaptcha, ...loaded } = config.vendor;
    const addresses = JSON.stringify([config.backendUrl, config.auth, loaded, config.cdnHost, config.storageHosts]);
    assert.doesNotMatch(addresses, /https:|\.com|\.net|\.co\b/);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});

test('malformed values are refused, each named', () => {
  const cases = [
    ['QUILL_BACKEND_URL', 'ftp://x/run'],
    ['QUILL_BACKEND_URL', 'javascript:alert(1)'],
    ['QUILL_BACKEND_URL', 'https://user:pw@x/run'],
    ['QUILL_SITE_URL', 'quillorbit.com'],
    ['QUILL_CDN_HOST', 'https://cdn.example'],
    ['QUILL_CDN_HOST', 'cdn.example/path'],
    ['QUILL_STORAGE_HOSTS', 'a.example,b.example'],
    ['QUILL_LAMEJS_URL', '//evil.example/lame.js'],
    ['QUILL_FONTS_BASE_URL', 'data:text/css,x'],
    ['QUILL_GOOGLE_ADS_ID', 'AW-1");alert(1'],
    ['QUILL_RUNPOD_API_KEY', 'two words'],
  ];
  for (const [name, value] of cases) {
    assert.throws(() => buildConfig({ [name]: value }), new RegExp(`${name} must be`), `${name}=${value}`);
  }
  assert.throws(() => buildConfig({ QUILL_CDN_HOST: 'a/b', QUILL_SITE_URL: 'x' }), /QUILL_SITE_URL[^]*QUILL_CDN_HOST|QUILL_CDN_HOST[^]*QUILL_SITE_URL/);
});

test('the script publishes exactly the values, deeply frozen, whatever characters they hold', () => {
  const env = {
    QUILL_RUNPOD_API_KEY: `k"';</script>\\u2028\``,
    QUILL_GOOGLE_ADS_ID: 'AW-123',
    QUILL_FONTS_BASE_URL: '/fonts',
    QUILL_STORAGE_HOSTS: 'A.example:1, b.example,c.example,d.example,e.example',
  };
  const config = buildConfig(env);
  const window = {};
  vm.runInNewContext(renderConfigScript(config), { window });
  const published = window.QUILLORBIT_BUILD_CONFIG;
  assert.deepEqual(JSON.parse(JSON.stringify(published)), config);
  assert.equal(published.runpodApiKey, env.QUILL_RUNPOD_API_KEY);
  assert.equal(published.analytics.googleAdsId, 'AW-123');
  assert.equal(published.storageHosts[0], 'a.example:1');
  for (const frozen of [published, published.analytics, published.storageHosts]) assert.ok(Object.isFrozen(frozen));
  assert.throws(() => { 'use strict'; window.QUILLORBIT_BUILD_CONFIG = {}; }, TypeError);
  assert.equal(VARIABLES.length, new Set(VARIABLES.map((v) => v.name)).size);
});
