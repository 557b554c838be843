// The separation run end to end against the stand-in: the signed-out refusal, a full run from a
// dropped WAV to the stem list and the run history, runs that fail back to the preview, and a
// run whose history record is refused.
import { signedInPage, tableRows } from './support/auth.mjs';
import { withoutByteStreams } from './support/page.mjs';
import { audioPayload, dropFile, openIntake, waitForDecode } from './support/songPage.mjs';
import { addresses, expect, requests, steer, test, toCdn } from './support/standin.mjs';

const SONG = { format: 'wav', seconds: 2, tone: 'mix' };
const MAIN_STEMS = ['vocals', 'drums', 'bass', 'other', 'instrumental'];

/** Lets the page's fake clock run ahead until `condition` holds in the page (polls wait 5000 ms). */
async function runUntil(page, condition, arg) {
  for (let step = 0; step < 60; step += 1) {
    if (await page.evaluate(condition, arg)) return;
    await page.clock.fastForward(1000);
    await page.waitForTimeout(100);
  }
  throw new Error(`never reached: ${condition}`);
}

const activeScreens = (page) => page.evaluate(() => ['audioContainer', 'loadingContainer', 'stemsContainer']
  .filter((id) => document.getElementById(id).classList.contains('active')));

const historyRequests = async () => (await requests('auth'))
  .filter((r) => r.path === '/rest/v1/quillations' && r.method !== 'OPTIONS');

/** Presses "Separate Stems"; the run goes on in the page. */
const separate = (page) => page.click('#processBtn');

/**
 * Opens the page on a fake clock, signs a new user in (unless told not to) and drops a song
 * onto the drop zone. Toast texts are recorded in `window.__messages`.
 */
async function songLoaded(page, { signedIn = true } = {}) {
  await page.clock.install();
  await openIntake(page);
  const user = signedIn ? await signedInPage(page) : null;
  const song = audioPayload(SONG, 'song.wav');
  await dropFile(page, song);
  await waitForDecode(page);
  // Record what the display shows after every progress report.
  await page.evaluate(async () => {
    const { PsychedelicWaveform } = await import('/src/visualization/psychedelicWaveform.js');
    const update = PsychedelicWaveform.prototype.updateProgress;
    window.__shownProgress = [];
    PsychedelicWaveform.prototype.updateProgress = function record(...args) {
      update.apply(this, args);
      window.__shownProgress.push(this.progress);
    };
  });
  return { user, song };
}

test('signed out, "Separate Stems" opens the sign-in dialog and sends nothing', async ({ page }) => {
  await songLoaded(page, { signedIn: false });
  await separate(page);
  await expect(page.locator('#authModal')).toBeVisible();
  expect(await page.evaluate(() => window.__messages.at(-1))).toEqual({ text: 'Please sign in to continue', kind: 'error' });
  expect(await activeScreens(page)).toEqual(['audioContainer']);
  for (const service of ['backend', 'storage', 'gpu']) expect(await requests(service), service).toEqual([]);
  expect(await historyRequests()).toEqual([]);
});

test('a full run reaches the stem list and is recorded with its CDN addresses', async ({ page }) => {
  // Blobs without byte streams, as in the window's engine: the mix sums its stems as they arrive.
  await page.addInitScript(withoutByteStreams);
  const logged = [];
  page.on('console', (message) => logged.push(message.text()));
  const { user, song } = await songLoaded(page);
  await page.locator('.quality-studio').click();
  await separate(page);
  // The stem list shows the back button itself; the run has ended once its history id is kept.
  await runUntil(page, () => document.getElementById('backToAppContainer').style.display === 'block'
    && window.app.currentQuillationId);

  expect(await activeScreens(page)).toEqual(['stemsContainer']);
  const shown = await page.evaluate(() => ({
    headline: document.querySelector('#loadingContainer .loading-text').textContent,
    studioClass: document.getElementById('loadingContainer').classList.contains('studio-theme'),
    processing: document.getElementById('quillorbitApp').classList.contains('processing'),
    stemsActive: document.querySelector('.main').classList.contains('stems-active'),
    theme: window.app.psychedelicViz.theme.name,
    vizProcessing: window.app.psychedelicViz.isProcessing,
    progress: window.__shownProgress,
    messages: window.__messages.map((m) => m.text),
  }));
  expect(shown).toMatchObject({
    headline: 'Quillating your audio...', studioClass: true,
    processing: false, stemsActive: true, theme: 'studio', vizProcessing: false,
  });
  expect(shown.messages).toContain('Separation complete!');
  expect(shown.progress.at(-1)).toBe(100);
  shown.progress.forEach((p, i) => expect(p, `report ${i}: ${shown.progress}`).toBeGreaterThanOrEqual(shown.progress[i - 1] ?? 0));

  const [job] = (await requests('gpu')).filter((r) => r.method === 'POST');
  expect(job.body.input).toMatchObject({ model: 'htdemucs_ft', quality: 'studio', quality_mode: 'studio_quality' });
  const cdnPrefix = `http://${addresses.cdnHost}/`;
  const app = await page.evaluate(() => ({
    stems: window.app.stems,
    originalUploadUrl: window.app.originalUploadUrl,
    currentQuillationId: window.app.currentQuillationId,
  }));
  expect(app.originalUploadUrl).toBe(job.body.input.audio_url);
  for (const name of MAIN_STEMS) expect(app.stems[name], name).toMatch(cdnPrefix);
  expect(app.stems.drumless).toMatch(/^blob:/);

  // Neither the service key nor the session's tokens reach the console.
  const session = await page.evaluate(async () => (await window.authManager.supabase.auth.getSession()).data.session);
  const secrets = [addresses.runpodApiKey, session.access_token, session.refresh_token].filter(Boolean);
  expect(secrets.length).toBeGreaterThanOrEqual(2);
  for (const text of logged) for (const secret of secrets) expect(text).not.toContain(secret);

  // Inserted when the list was shown, then updated with the stems; only CDN addresses are kept
  // (the locally mixed drumless stem is not).
  expect((await historyRequests()).map((r) => r.method)).toEqual(['POST', 'PATCH']);
  const rows = (await tableRows('quillations')).filter((r) => r.user_id === user.id);
  expect(rows).toHaveLength(1);
  const [row] = rows;
  expect(row).toMatchObject({ id: app.currentQuillationId, filename: 'song.wav', file_size_bytes: song.buffer.length, processing_status: 'completed' });
  expect(row.audio_duration_seconds).toBeCloseTo(2, 1);
  expect(Object.keys(row.output_urls).sort()).toEqual([...MAIN_STEMS].sort());
  for (const url of Object.values(row.output_urls)) expect(url).toMatch(cdnPrefix);

  // The background fetch brought every stem into memory.
  await runUntil(page, (count) => Object.keys(window.app.stemBlobUrls ?? {}).length >= count, Object.keys(app.stems).length);
  const firstRunCopies = await page.evaluate(() => Object.values(window.app.stemBlobUrls));
  // The mix, the players, the cache and the preload shared one request per stem.
  const stemGets = (await requests('cdn')).filter((r) => r.method === 'GET');
  for (const name of MAIN_STEMS) {
    expect(stemGets.filter((r) => r.path === new URL(app.stems[name]).pathname), name).toHaveLength(1);
  }
  // The drumless mix's three stems came first, alone; the others once it was done.
  const order = stemGets.map((r) => MAIN_STEMS.find((name) => r.path === new URL(app.stems[name]).pathname));
  expect(order.slice(0, 3).sort()).toEqual(['bass', 'other', 'vocals']);
  expect(order.slice(3).sort()).toEqual(['drums', 'instrumental']);

  // A late fetch of this run, and then a new run that fails: the late fetch must not fill the
  // new run's caches, the old local copies are released, and the earlier row stays completed.
  await page.evaluate(async () => {
    // This run's stems are held in the page: let the late fetch ask the network again.
    (await import('/src/app/stemFetches.js')).forgetStemFetches();
    // The stems may come from the browser's cache: hold the answers in the page itself.
    const realFetch = window.fetch;
    const held = new Promise((resolve) => { window.__releaseLateFetch = resolve; });
    window.__lateAnswers = 0;
    window.fetch = async (...args) => {
      const answer = await realFetch.apply(window, args);
      await held;
      window.__lateAnswers += 1;
      return answer;
    };
    window.__lateFetch = window.app.preloadStemsInBackground();
    window.fetch = realFetch;
  });
  await steer({ run: { status: 500, body: null } });
  await page.evaluate(() => window.app.processSeparation());
  await page.evaluate(() => { window.__releaseLateFetch(); return window.__lateFetch; });
  expect(await page.evaluate(() => window.__lateAnswers)).toBe(firstRunCopies.length);
  const after = await page.evaluate(async (urls) => ({
    screens: ['audioContainer', 'loadingContainer', 'stemsContainer']
      .filter((id) => document.getElementById(id).classList.contains('active')),
    blobUrls: window.app.stemBlobUrls,
    currentQuillationId: window.app.currentQuillationId,
    originalUploadUrl: window.app.originalUploadUrl,
    readable: await Promise.all(urls.map((u) => fetch(u).then(() => true, () => false))),
  }), firstRunCopies);
  expect(after).toEqual({
    screens: ['audioContainer'], blobUrls: {}, currentQuillationId: null, originalUploadUrl: null,
    readable: firstRunCopies.map(() => false),
  });
  expect((await tableRows('quillations')).find((r) => r.id === row.id).processing_status).toBe('completed');
  expect((await historyRequests()).map((r) => r.method)).toEqual(['POST', 'PATCH']);
});

test('the stem list does not wait for the drumless mix, and a mix that ends after a later run is dropped', async ({ page }) => {
  await songLoaded(page);
  // The first run's vocals stem arrives when the test says: its mix (and only its) waits for it.
  await page.evaluate(() => {
    const realFetch = window.fetch;
    const held = new Promise((resolve) => { window.__releaseMix = resolve; });
    let first = true;
    window.fetch = async function heldOnce(input, init) {
      const answer = realFetch.call(this, input, init);
      if (first && String(input?.url ?? input).endsWith('/vocals.wav')) {
        first = false;
        await held;
      }
      return answer;
    };
    const app = window.app;
    const mix = app.generateDrumlessStem;
    let calls = 0;
    app.generateDrumlessStem = async function recorded() {
      const firstCall = calls++ === 0;
      const url = await mix.call(this);
      if (firstCall) window.__firstMix = url;
      return url;
    };
  });
  const cardNames = () => page.$$eval('#stemsList > .stem-item .stem-name', (names) => names.map((n) => n.textContent));
  const shown = () => page.evaluate(() => ({
    drumless: window.app.stems.drumless ?? null,
    levels: Object.keys(window.app.waveformData ?? {}).includes('drumless'),
    screens: ['audioContainer', 'loadingContainer', 'stemsContainer']
      .filter((id) => document.getElementById(id).classList.contains('active')),
  }));

  await separate(page);
  await runUntil(page, () => document.querySelectorAll('#stemsList > .stem-item').length > 0);
  expect(await cardNames()).toEqual(['Vocals', 'Drums', 'Bass', 'Ensemble', 'Instrumental']);
  expect(await shown()).toEqual({ drumless: null, levels: false, screens: ['stemsContainer'] });

  // A second run while the first one's mix is still held: it shows its own list with its own mix.
  await page.evaluate(() => { window.__secondRun = window.app.processSeparation(); });
  await runUntil(page, () => typeof window.app.stems.drumless === 'string' && window.app.currentQuillationId);
  await page.evaluate(() => { window.__second = { url: window.app.stems.drumless, levels: window.app.waveformData.drumless }; });
  const names = ['Vocals', 'Drums', 'Bass', 'Ensemble', 'Instrumental', 'Drumless'];
  expect(await cardNames()).toEqual(names);

  await page.evaluate(() => window.__releaseMix());
  // The late mix's address is released instead of joining the later run.
  await runUntil(page, () => typeof window.__firstMix === 'string' && fetch(window.__firstMix).then(() => false, () => true));
  expect(await cardNames()).toEqual(names);
  expect(await page.evaluate(() => window.app.stems.drumless === window.__second.url
    && window.app.waveformData.drumless === window.__second.levels)).toBe(true);
});

test('the players take their local copies only once every stem of the run is in memory', async ({ page }) => {
  await songLoaded(page);
  // The drums stem arrives when the test says.
  await page.evaluate(() => {
    const realFetch = window.fetch;
    const held = new Promise((resolve) => { window.__releaseDrums = resolve; });
    window.fetch = async function heldDrums(input, init) {
      const answer = realFetch.call(this, input, init);
      if (String(input?.url ?? input).endsWith('/drums.wav')) await held;
      return answer;
    };
  });
  const onCopies = () => page.$$eval('#stemsList audio', (players) => players
    .filter((audio) => audio.getAttribute('src')?.startsWith('blob:')).map((audio) => audio.id.replace('stem-audio-', '')));

  await separate(page);
  await runUntil(page, () => typeof window.app.stems.drumless === 'string' && Object.keys(window.app.stemBlobUrls ?? {}).length === 5);
  await page.clock.fastForward(60_000); // past any quiet after the mix
  await page.waitForTimeout(100);
  expect(await onCopies()).toEqual([]);

  await page.evaluate(() => window.__releaseDrums());
  await runUntil(page, () => document.querySelectorAll('#stemsList audio[src^="blob:"]').length === 6);
  expect((await onCopies()).sort()).toEqual([...MAIN_STEMS, 'drumless'].sort());
});

test('a result without waveform data shows the list, names its own upload and keeps the decoded length', async ({ page }) => {
  const { user } = await songLoaded(page);
  // Stored stems the page cannot fetch: the drumless mix and the background fetch fail quietly.
  const stored = Object.fromEntries(['vocals', 'drums', 'bass', 'other']
    .map((name) => [name, `http://${addresses.storageHosts[0]}/stems/missing/${name}.mp3`]));
  await steer({ run: { body: { status: 'success', stems: stored, duration: 99 }, times: 1 } });
  await separate(page);
  await runUntil(page, () => window.app.currentQuillationId);

  const [job] = (await requests('gpu')).filter((r) => r.method === 'POST');
  const app = await page.evaluate(() => ({
    stems: window.app.stems,
    waveformData: window.app.waveformData,
    originalUploadUrl: window.app.originalUploadUrl,
    pendingDuration: window.app.pendingDuration,
    screens: ['audioContainer', 'loadingContainer', 'stemsContainer']
      .filter((id) => document.getElementById(id).classList.contains('active')),
  }));
  expect(app).toMatchObject({
    stems: Object.fromEntries(Object.entries(stored).map(([name, url]) => [name, toCdn(url)])),
    waveformData: null,
    originalUploadUrl: job.body.input.audio_url,
    screens: ['stemsContainer'],
  });
  expect(app.pendingDuration).toBeCloseTo(2, 1);
  const [row] = (await tableRows('quillations')).filter((r) => r.user_id === user.id);
  expect(row).toMatchObject({ processing_status: 'completed', output_urls: app.stems });
  expect(row.audio_duration_seconds).toBeCloseTo(2, 1);
});

test('failing runs return to the preview with the song kept and record nothing', async ({ page }) => {
  const { user } = await songLoaded(page);
  const cases = [
    ['upload refused', { upload: { status: 403, body: 'AccessDenied', times: 1 } },
      'Direct upload to S3 failed. This may be a temporary issue, please try again.'],
    ['job refused', { run: { status: 500, body: null, times: 1 } }, 'RunPod processing failed: 500'],
    ['job FAILED', { job: { fail: 'GPU <b>lost</b> the job' } }, 'GPU <b>lost</b> the job'],
    ['job completed without stems', { job: null, statusSequence: [{ status: 'COMPLETED', output: { stems: {}, waveforms: {} } }] },
      'Invalid stems result received from processing'],
  ];
  for (const [name, steering, reason] of cases) {
    await steer(steering);
    await page.evaluate(() => { window.__messages.length = 0; });
    await separate(page);
    await runUntil(page, () => window.__messages.some((m) => m.text.startsWith('Real AI processing failed: '))
      && document.getElementById('audioContainer').classList.contains('active'));
    const state = await page.evaluate(() => ({
      screens: ['audioContainer', 'loadingContainer', 'stemsContainer']
        .filter((id) => document.getElementById(id).classList.contains('active')),
      processing: document.getElementById('quillorbitApp').classList.contains('processing'),
      vizProcessing: window.app.psychedelicViz.isProcessing,
      songKept: !!window.app.audioBuffer && window.app.originalFile?.name === 'song.wav',
      failure: window.__messages.find((m) => m.text.startsWith('Real AI processing failed: ')),
      markup: document.body.innerHTML.includes('<b>lost</b>'),
    }));
    expect(state, name).toEqual({
      screens: ['audioContainer'], processing: false, vizProcessing: false, songKept: true,
      failure: { text: `Real AI processing failed: ${reason}`, kind: 'error' }, markup: false,
    });
  }
  expect(await historyRequests()).toEqual([]);
  expect((await tableRows('quillations')).filter((r) => r.user_id === user.id)).toEqual([]);
});

test('a run whose history record is refused starts its drum separation without a run id', async ({ page }) => {
  const { user } = await songLoaded(page);
  await page.route('**/rest/v1/quillations*', (route) => (route.request().method() === 'POST'
    ? route.fulfill({ status: 403, contentType: 'application/json', body: '{"code":"42501","message":"refused"}' })
    : route.fallback()));
  await steer({ subJobs: { start: { drums: { status: 503, body: 'busy' } } } });
  await separate(page);
  await runUntil(page, () => document.getElementById('backToAppContainer').style.display === 'block'
    && window.__messages.some((m) => m.text === 'Separation complete!'));
  await page.click('.drums-sep');
  await page.click('#drumSepProceed');
  await expect.poll(async () => (await requests('backend')).filter((r) => r.path === '/api/process-drum-separation').length).toBe(1);
  const [job] = (await requests('backend')).filter((r) => r.path === '/api/process-drum-separation');
  const drums = await page.evaluate(() => window.app.stems.drums);
  expect(job.body).toEqual({ drums_url: drums, user_id: user.id });
});
