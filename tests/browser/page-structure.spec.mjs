// The single page: its fixed ids in document order, initial texts, the quality selector,
// the silent toast box, the fallback client and what the page loads.
import { expect, test } from '@playwright/test';
import { openApp } from './support/page.mjs';

const IDS_IN_ORDER = [
  'loadingScreen', 'loaderWaveform', 'appOfflineOverlay', 'mobileAppLanding', 'desktopAppLanding',
  'landingPage', 'bgAnimation', 'how-it-works', 'features', 'quillorbitApp',
  'userDropdown', 'userInfoSection', 'userSectionAccent', 'userName', 'userEmail', 'memberSince',
  'accountSettingsBtn', 'logoutBtn', 'appBgAnimation', 'userDropdownBtn',
  'dropzone', 'fileInput', 'audioContainer', 'backToFileBtn', 'fileName', 'fileDuration', 'fileSize',
  'fileSampleRate', 'waveformCanvas', 'playbackPosition', 'playBtn', 'progressBar', 'progressFill',
  'currentTime', 'totalTime', 'mainAudio', 'qualitySelectorContainer', 'processBtn',
  'loadingContainer', 'psychedelicCanvas', 'loadingProgress', 'stemsContainer', 'stemsList',
  'backToAppContainer', 'backToAppBtn', 'message',
];

const INITIAL_TEXTS = [
  ['#userName', 'User'],
  ['#fileName', 'Audio File'],
  ['#fileDuration', '0:00'],
  ['#fileSize', '0 MB'],
  ['#fileSampleRate', '44.1 kHz'],
  ['#currentTime', '0:00'],
  ['#totalTime', '0:00'],
  ['#loadingContainer .loading-text', 'Uploading your audio...'],
  ['#loadingProgress', '0%'],
  ['#processBtn', 'Separate Stems'],
  ['#backToAppBtn', 'Back to App'],
  ['#backToFileBtn', 'Back to Choose File'],
  ['#accountSettingsBtn', 'Account Settings'],
  ['#logoutBtn', 'Sign Out'],
];

test('every fixed id is present once, in document order, with its initial text', async ({ page }) => {
  await page.goto('/');
  const ids = await page.evaluate(() => [...document.querySelectorAll('[id]')].map((el) => el.id));
  expect(ids.filter((id) => IDS_IN_ORDER.includes(id))).toEqual(IDS_IN_ORDER);
  // Texts without their icon ligatures, white space collapsed.
  const texts = await page.evaluate((selectors) => selectors.map((selector) => {
    const el = document.querySelector(selector)?.cloneNode(true);
    el?.querySelectorAll('.material-icons').forEach((icon) => icon.remove());
    return el?.textContent.replace(/\s+/g, ' ').trim();
  }), INITIAL_TEXTS.map(([selector]) => selector));
  expect(texts).toEqual(INITIAL_TEXTS.map(([, text]) => text));
  await expect(page.locator('#quillorbitApp')).toHaveAttribute('style', /display:\s*none/);
  await expect(page.locator('#userDropdown')).toHaveAttribute('style', /display:\s*none/);
  await expect(page.locator('#fileInput')).toHaveAttribute('accept',
    'audio/wav,audio/mp3,audio/mpeg,audio/flac,audio/m4a,audio/mp4,audio/aac,audio/ogg,audio/aiff,.wav,.mp3,.flac,.m4a,.aac,.ogg,.aiff');
  await expect(page.locator('#mainAudio')).toHaveAttribute('preload', 'metadata');
  await expect(page.locator('input[name="quality"]:checked')).toHaveValue('high');
});

test('the quality radios keep studio-mode on the start button exactly while studio is chosen', async ({ page }) => {
  await openApp(page);
  await page.evaluate(() => {
    document.getElementById('dropzone').style.display = 'none';
    document.getElementById('audioContainer').classList.add('active');
    document.getElementById('qualitySelectorContainer').style.display = 'block';
  });
  const button = page.locator('#processBtn');
  const steps = [['studio', true], ['high', false], ['studio', true], ['studio', true], ['high', false]];
  for (const [value, studio] of steps) {
    await page.locator(`label:has(input[name="quality"][value="${value}"])`).click();
    if (studio) await expect(button).toHaveClass(/\bstudio-mode\b/);
    else await expect(button).not.toHaveClass(/\bstudio-mode\b/);
    expect(await page.evaluate(() => app.shouldUseStudioTheme())).toBe(studio);
  }
});

test('the toast box never shows, whatever the kind', async ({ page }) => {
  await openApp(page);
  for (const kind of ['info', 'success', 'warning', 'error', undefined]) {
    const answer = await page.evaluate((k) => app.showMessage('Something happened', k), kind);
    expect(answer).toBeUndefined();
    await expect(page.locator('#message')).toBeHidden();
    await expect(page.locator('#message')).toHaveText('');
  }
});

test('no request leaves loopback while the page loads', async ({ page }) => {
  const urls = [];
  page.on('request', (request) => urls.push(request.url()));
  await openApp(page);
  await page.waitForLoadState('networkidle');
  expect(urls.length).toBeGreaterThan(0);
  const outside = urls.filter((u) => {
    const { protocol, hostname } = new URL(u);
    if (protocol === 'data:' || protocol === 'blob:') return false;
    return !(hostname === 'localhost' || /^127\./.test(hostname) || hostname === '[::1]');
  });
  expect(outside).toEqual([]);
  // The vendor libraries the configuration names were loaded from the page's origin.
  expect(await page.evaluate(async () => ({
    lamejs: await window.quillVendorScripts.lamejs && typeof lamejs,
    supabase: await window.quillVendorScripts.supabase && typeof supabase?.createClient,
  }))).toEqual({ lamejs: 'function', supabase: 'function' });
});

test('without its module the client falls back to one that refuses separations clearly', async ({ page }) => {
  const logged = [];
  page.on('console', (msg) => logged.push(msg.text()));
  await page.route('**/src/demucs/cloudClient.js', (route) => route.abort());
  await openApp(page);
  const outcome = await page.evaluate(async () => {
    const file = new File([new Uint8Array(8)], 'a.wav', { type: 'audio/wav' });
    const status = await app.demucsClient.checkServerStatus();
    const error = await app.demucsClient.processAudioFile(file, 'htdemucs_ft', () => {}).then(() => null, (e) => e.message);
    return { status, error };
  });
  expect(outcome.status).toEqual({ status: 'online', mode: 'cloud', gpu_available: true });
  expect(outcome.error).toMatch(/separation client could not be loaded/);
  expect(logged.some((t) => t.startsWith('CloudDemucsClient import failed:'))).toBe(true);
  expect(logged.some((t) => t.startsWith('CloudDemucsClient class not available'))).toBe(true);
});

test('a missing visualisation module is logged and the page runs on', async ({ page }) => {
  const logged = [];
  page.on('console', (msg) => logged.push(msg.text()));
  await page.route('**/src/visualization/psychedelicWaveform.js', (route) => route.abort());
  await openApp(page);
  expect(logged.some((t) => t.startsWith('PsychedelicWaveform import failed:'))).toBe(true);
  expect(await page.evaluate(() => app.demucsClient.constructor.name)).toBe('CloudDemucsClient');
  // Without a visualisation the glue does nothing and throws nothing.
  await page.evaluate(() => {
    app.audioBuffer = new AudioBuffer({ length: 4410, sampleRate: 44100 });
    app.initializePsychedelicViz(true);
    app.updateVisualizationProgress({ progress: 50, details: 'Separating vocals' });
  });
  expect(await page.evaluate(() => app.psychedelicViz)).toBeNull();
});
