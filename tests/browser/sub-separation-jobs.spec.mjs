// Drum, vocal and instrument jobs against the stand-in: what the start requests carry, the
// status line poll by poll up to each time-out, every failure path, isolation counting and
// jobs that end after their song is gone.
import { readFileSync } from 'node:fs';
import { makeAudio } from './support/audio.mjs';
import { signedInPage } from './support/auth.mjs';
import { expect, requests, reset, steer, test } from './support/standin.mjs';
import { putOnCdn } from './support/stemFiles.mjs';
import {
  backOnStemList, openStemsScreen, pageCondition, recordStatusTexts, running, screenState, statusWrites, statusWritten,
} from './support/subSeparation.mjs';

const CLOCK_START = new Date('2026-03-01T12:00:00Z');
let songUrl; // a stored two-second song: real jobs read it

test.beforeAll(async () => {
  const song = makeAudio({ seconds: 2, tone: 'mix', name: 'sub-jobs.wav' });
  songUrl = await putOnCdn({ path: song.path, name: song.name, type: song.type });
  readFileSync(song.path); // the fixture stays for the process
});

const stemMap = () => ({ vocals: songUrl, drums: songUrl, bass: songUrl, other: songUrl, instrumental: songUrl });

const startedJobs = async () => (await requests('backend'))
  .filter((r) => r.method === 'POST' && r.path !== '/api/get-s3-upload-url')
  .map((r) => [r.path, r.body]);

test('start requests carry the source, the user, the run id as set and the crop length', async ({ page }) => {
  const cases = [
    // name, signed in, fields, call, expected [path, body] list (USER: the user's id, ID: the detection's id)
    ['drums, signed in, no history id', true, { currentQuillationId: null }, ['separateDrums', 'D'],
      [['/api/process-drum-separation', { drums_url: 'D', user_id: 'USER' }]]],
    ['instruments take the upload address', true, { currentQuillationId: 'q-8', originalUploadUrl: 'UP' }, ['separateInstruments', 'O'],
      [['/api/detect-instruments', { audio_url: 'UP', user_id: 'USER', quillation_id: 'q-8' }],
        ['/api/isolate-instrument', { audio_url: 'UP', instrument: 'piano', user_id: 'USER', quillation_id: 'q-8', instrumentalation_id: 'ID' }]]],
    ['drums, signed out, run id never set', false, {}, ['separateDrums', 'D'],
      [['/api/process-drum-separation', { drums_url: 'D' }]]],
    ['vocals after a crop', false, { currentQuillationId: 'q-7' }, ['continueVocalSeparation', 'V', 412.25],
      [['/api/process-vocal-separation', { audio_url: 'V', quillation_id: 'q-7', cropped_duration_seconds: 412.25 }]]],
    ['instruments without an upload address take the ensemble', false, { originalUploadUrl: null }, ['separateInstruments', 'O'],
      [['/api/detect-instruments', { audio_url: 'O' }],
        ['/api/isolate-instrument', { audio_url: 'O', instrument: 'piano', instrumentalation_id: 'ID' }]]],
  ];
  const user = await signedInPage(page);
  await openStemsScreen(page, { stems: stemMap() });
  const resolved = (value) => (['D', 'V', 'O', 'UP'].includes(value) ? `${songUrl}?${value}` : value);
  for (const [name, signedIn, fields, [method, ...args], expected] of cases) {
    await reset();
    await steer({
      subJobs: {
        start: { drums: { status: 500, body: 'no' }, vocals: { status: 500, body: 'no' }, isolation: { status: 500 } },
        status: { detection: [{ status: 'SUCCEEDED', detected_instruments: ['piano'] }] },
      },
    });
    await page.evaluate(async ({ fields, method, args, signedIn }) => {
      if (!signedIn) window.authManager.currentUser = null;
      delete window.app.currentQuillationId;
      Object.assign(window.app, fields);
      await window.app[method](...args);
    }, { fields: { ...fields, originalUploadUrl: resolved(fields.originalUploadUrl) }, method, args: args.map(resolved), signedIn });
    const statusQuery = (await requests('backend')).find((r) => r.path === '/api/detect-instruments-status')?.query;
    const value = (v) => (v === 'USER' ? user.id : v === 'ID' ? statusQuery.instrumentalation_id : resolved(v));
    const want = expected.map(([path, body]) => [path, Object.fromEntries(Object.entries(body).map(([k, v]) => [k, value(v)]))]);
    expect(await startedJobs(), name).toEqual(want);
    if (statusQuery) expect(statusQuery.instrumentalation_id, name).toMatch(/^instr-/);
  }
});

test('a processing screen shows one status: the display over the window, or without one the screen\'s own', async ({ page }) => {
  const cases = [
    // name, entry, whether a song is decoded (the display needs one), the screen's own status
    ['drums without a decoded song', 'separateDrums', false, /^(Initializing drum separation|Separating drums)\.\.\./],
    ['drums', 'separateDrums', true, null],
    ['vocals', 'separateVocals', true, null],
    ['instruments', 'separateInstruments', true, null],
  ];
  await openStemsScreen(page, { stems: stemMap(), songSeconds: null, realViz: true });
  await steer({ subJobs: { status: { drums: running(9), vocals: running(9), detection: running(9) } } });
  const own = page.locator('#loadingContainer').locator('.spinner, .loading-text, #loadingProgress');
  for (const [name, method, decoded, text] of cases) {
    await page.evaluate(({ method, url, decoded }) => {
      window.app.forgetSubJobs(); // the previous case's job ends quietly
      if (decoded) window.app.audioBuffer = new AudioBuffer({ numberOfChannels: 1, length: 30 * 3000, sampleRate: 3000 });
      window.app[method](url);
    }, { method, url: songUrl, decoded });
    await expect(page.locator('#loadingContainer'), name).toHaveClass(/\bactive\b/);
    if (text) {
      for (const part of await own.all()) await expect(part, name).toBeVisible();
      await expect(page.locator('#loadingProgress'), name).toHaveText(text);
      expect(await page.evaluate(() => window.app.psychedelicViz), name).toBeFalsy();
    } else {
      await expect(page.locator('#psychedelicCanvas'), name).toBeVisible();
      expect(await page.locator('#psychedelicCanvas').boundingBox(), name).toEqual({ x: 0, y: 0, ...page.viewportSize() });
      for (const part of await own.all()) await expect(part, name).toBeHidden();
    }
  }
});

test.describe('status line poll by poll', () => {
  // kind, song seconds, [poll time (ms), text, width]..., then the time-out poll
  const cases = [
    ['drums', 180, 'separateDrums', 5000, [[0, 'Separating drums... 0%', '0%'], [5000, 'Separating drums... 53%', '53%'],
      [10000, 'Separating drums... 84%', '84%'], [15000, 'Separating drums... 95%', '95%'], [595000, 'Separating drums... 95%', '95%']],
    600000, 'Drum Separation Error: Drum separation timed out'],
    ['vocals', null, 'separateVocals', 3000, [[0, 'Separating vocals... 0%', '0%'], [3000, 'Separating vocals... 17%', '17%'],
      [15000, 'Separating vocals... 85%', '85%'], [18000, 'Separating vocals... 90%', '90%'], [597000, 'Separating vocals... 90%', '90%']],
    600000, 'Vocal Separation Error: Vocal separation timed out'],
  ];
  for (const [kind, seconds, method, interval, steps, timeoutAt, message] of cases) {
    test(`${kind} with a song of ${seconds ?? 'unknown'} s`, async ({ page }) => {
      await page.clock.install({ time: CLOCK_START });
      const alerts = await openStemsScreen(page, { stems: stemMap(), songSeconds: seconds });
      await page.clock.pauseAt(new Date(CLOCK_START.getTime() + 60_000));
      await steer({ subJobs: { status: { [kind]: running(400) } } });
      await page.evaluate(({ method, url }) => { window.app[method](url); }, { method, url: songUrl });
      let at = 0;
      let writes = 1; // the first status text
      for (const [time, text, width] of [...steps, [timeoutAt]]) {
        if (time > at + interval) await page.clock.setSystemTime(new Date((await page.evaluate(() => Date.now())) + time - at - interval));
        if (time > at) await page.clock.runFor(interval);
        at = time;
        if (text === undefined) break;
        writes += 1;
        await statusWrites(page, writes);
        expect(await screenState(page), `${kind} at ${time} ms`).toEqual({ text, width, processing: true });
        expect(await page.evaluate(() => window.__vizProgress.at(-1)), `${kind} at ${time} ms`).toEqual([parseInt(width, 10), 'processing']);
      }
      await backOnStemList(page);
      expect(alerts).toEqual([message]);
    });
  }

  test('instruments: detection to its 60th poll', async ({ page }) => {
    await page.clock.install({ time: CLOCK_START });
    const alerts = await openStemsScreen(page, { stems: stemMap(), songSeconds: 600 });
    await page.clock.pauseAt(new Date(CLOCK_START.getTime() + 60_000));
    await steer({ subJobs: { status: { detection: running(59) } } });
    await page.evaluate((url) => { window.app.separateInstruments(url); }, songUrl);
    const expected = { 1: 'Analyzing track... 0%', 2: 'Analyzing track... 24%', 3: 'Analyzing track... 36%', 4: 'Analyzing track... 38%', 59: 'Analyzing track... 38%' };
    for (let poll = 1; poll <= 59; poll += 1) {
      if (poll > 1) await page.clock.runFor(5000);
      await statusWrites(page, poll + 1);
      if (expected[poll]) expect((await screenState(page)).text, `detection poll ${poll}`).toBe(expected[poll]);
    }
    await page.clock.runFor(5000);
    await backOnStemList(page);
    expect(alerts).toEqual(['Instrument Separation Error: Instrument detection timed out']);
  });

  test('instruments: isolation to its 120th pass', async ({ page }) => {
    await page.clock.install({ time: CLOCK_START });
    const alerts = await openStemsScreen(page, { stems: stemMap(), songSeconds: 600 });
    await page.clock.pauseAt(new Date(CLOCK_START.getTime() + 60_000));
    // Two detected, neither ever finishes.
    await steer({ subJobs: { status: { detection: [{ status: 'SUCCEEDED', detected_instruments: ['piano', 'guitars'] }], isolation: running(400) } } });
    await recordStatusTexts(page);
    await page.evaluate((url) => { window.app.separateInstruments(url); }, songUrl);
    await statusWritten(page, 'Isolating instruments... 0/2 complete');
    for (let pass = 2; pass <= 120; pass += 1) {
      await page.clock.runFor(5000);
      await pageCondition(page, (n) => window.__texts.filter((t) => t.startsWith('Isolating instruments')).length >= n, pass);
      if (pass === 2) expect(await screenState(page)).toEqual({ text: 'Isolating instruments... 0/2 complete', width: '62%', processing: true });
    }
    await backOnStemList(page);
    const texts = await page.evaluate(() => window.__texts);
    expect(texts.slice(0, 4)).toEqual(['Detecting instruments...', 'Instruments detected!', 'Isolating 2 instruments...', 'Isolating instruments... 0/2 complete']);
    expect(alerts.at(-1)).toBe('Instrument Separation Error: Instrument isolation timed out');
  });
});

test('failures return to the stem list with their message', async ({ page }) => {
  const cases = [
    // name, steering, network failure of path, call, message
    ['drum start refused', { start: { drums: { status: 503, body: 'GPU busy' } } }, null, 'separateDrums',
      'Drum Separation Error: Failed to start drum separation: GPU busy'],
    ['drums FAILED with error', { status: { drums: [{ status: 'FAILED', error: 'Model crashed' }] } }, null, 'separateDrums',
      'Drum Separation Error: Model crashed'],
    ['vocals FAILED without error', { status: { vocals: [{ status: 'FAILED' }] } }, null, 'separateVocals',
      'Vocal Separation Error: Vocal separation failed'],
    ['detection start refused', { start: { detection: { status: 500, body: 'x' } } }, null, 'separateInstruments',
      'Instrument Separation Error: Failed to start instrument detection'],
    ['detection error object', { status: { detection: [{ status: 'FAILED', error: { code: 'E1', detail: 'no' } }] } }, null,
      'separateInstruments', 'Instrument Separation Error: {"code":"E1","detail":"no"}'],
    ['detection finds nothing', { status: { detection: [{ status: 'SUCCEEDED' }] } }, null, 'separateInstruments',
      "Instrument Separation Error: Piano, Guitars, Strings, Wind, or Keys weren't detected in this track"],
    ['status network failure', {}, '**/api/drum-separation-status*', 'separateDrums', 'Drum Separation Error: Failed to fetch'],
    // The id reaches the back-end whole only when the status query encodes it.
    ['job id that needs encoding', { start: { drums: { status: 200, body: { job_id: 'a&b=c d' } } } }, null, 'separateDrums',
      'Drum Separation Error: Unknown job a&b=c d'],
    ['vocals without an upload address', {}, null, 'separateVocals',
      'Vocal Separation Error: The uploaded song is not known yet; separate the song into stems first'],
  ];
  const alerts = await openStemsScreen(page, { stems: stemMap() });
  for (const [name, subJobs, broken, method, message] of cases) {
    await steer({ subJobs });
    if (broken) await page.route(broken, (route) => route.abort());
    const before = (await requests('backend')).length;
    const url = name === 'vocals without an upload address' ? null : songUrl;
    await page.evaluate(async ({ method, url }) => { await window.app[method](url); }, { method, url });
    await backOnStemList(page);
    expect(alerts.at(-1), name).toBe(message);
    if (!url) expect((await requests('backend')).length, name).toBe(before);
    if (broken) await page.unroute(broken);
  }
  // After a detection that found nothing, the ensemble offers no instrument separation.
  await expect(page.locator('.instruments-sep')).toHaveClass(/disabled-sep/);
  expect(await page.evaluate(() => window.app.noInstrumentsDetected)).toBe(true);
});

test('isolation counts finished instruments; failed and refused ones give no card', async ({ page }) => {
  await page.clock.install({ time: CLOCK_START });
  await openStemsScreen(page, { stems: stemMap(), songSeconds: 2 });
  await page.clock.pauseAt(new Date(CLOCK_START.getTime() + 60_000));
  await steer({
    subJobs: {
      status: { detection: [{ status: 'SUCCEEDED', detected_instruments: ['piano', 'strings', 'wind', 'guitars'] }] },
      refuseInstruments: ['wind'],
      failInstruments: { strings: 'No strings' }, instrumentPolls: { guitars: 2 },
    },
  });
  await recordStatusTexts(page);
  await page.evaluate((url) => { window.app.separateInstruments(url); }, songUrl);
  await statusWritten(page, 'Isolating instruments... 0/3 complete');
  // The real isolations need a moment of real time before the next pass finds them done.
  await expect.poll(async () => (await requests('backend')).filter((r) => r.path === '/api/isolate-instrument').length).toBe(4);
  await page.waitForTimeout(1500);
  await page.clock.runFor(5000);
  await statusWritten(page, 'Isolating instruments... 1/3 complete');
  await page.clock.runFor(5000);
  await statusWritten(page, 'Complete!');
  await page.clock.runFor(300);
  await expect(page.locator('#stemsList .stem-name')).toHaveText(['Guitars', 'Piano']);
  expect(await page.evaluate(() => Object.keys(window.app.savedInstrumentStems).sort())).toEqual(['guitars', 'piano']);
});

test('a job whose song is gone changes neither the screen nor the kept results', async ({ page }) => {
  const cases = [
    // name, how the song goes, whether the processing screen stays (hiding header and footer)
    ['reset', () => window.app.resetApp(), false],
    ['new song', () => { window.app._intakeToken = { file: 'another' }; }, true],
    ['sign-out', () => { window.authManager.currentUser = null; }, true],
  ];
  // Narrow enough that the processing screen hides the application's header and footer.
  await page.setViewportSize({ width: 768, height: 900 });
  await page.clock.install({ time: CLOCK_START });
  await signedInPage(page);
  const alerts = await openStemsScreen(page, { stems: stemMap() });
  await page.clock.pauseAt(new Date(CLOCK_START.getTime() + 60_000));
  for (const [name, leave, processing] of cases) {
    await steer({ subJobs: { status: { drums: [{ status: 'RUNNING' }, { status: 'SUCCEEDED', outputs: { kick: songUrl } }] } } });
    await page.evaluate((stems) => {
      window.app.stems = stems;
      window.__job = window.app.separateDrums(stems.drums);
    }, stemMap());
    await pageCondition(page, () => document.getElementById('loadingProgress').textContent === 'Separating drums... 0%');
    const before = await page.evaluate(() => document.getElementById('stemsList').innerHTML);
    await page.evaluate(`(${leave})()`);
    await page.clock.runFor(5000);
    await expect.poll(async () => (await requests('backend')).filter((r) => r.path === '/api/drum-separation-status').length, name).toBe(2);
    const seen = await page.evaluate(async () => {
      await window.__job;
      return { text: document.getElementById('loadingProgress').textContent, kept: window.app.savedDrumStems };
    });
    expect(seen, name).toEqual({ text: 'Separating drums... 0%', kept: null });
    expect(await page.evaluate(() => document.getElementById('stemsList').innerHTML), name).toBe(name === 'reset' ? '' : before);
    expect(alerts, name).toEqual([]);
    expect(await page.evaluate(() => ({
      processing: document.getElementById('quillorbitApp').classList.contains('processing'),
      shown: ['header', 'footer'].map((part) => getComputedStyle(document.querySelector(`#quillorbitApp .${part}`)).display !== 'none'),
    })), name).toEqual({ processing, shown: [!processing, !processing] });
    await reset();
  }
});
