// The separation client against the stand-in: presigned upload, job submission, polling on
// the page's clock, the CDN rewrite, failure texts and resumption after the page was hidden.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { makeAudio } from './support/audio.mjs';
import { openApp } from './support/page.mjs';
import { addresses, expect, requests, steer, test } from './support/standin.mjs';

const POLL_MS = 5000;
const T0 = Date.parse('2026-03-01T12:00:00Z');
const PAUSED_AT = T0 + 60_000;
const STEM_NAMES = ['vocals', 'drums', 'bass', 'other', 'instrumental'];
const ENDPOINT_PATH = new URL(addresses.backendUrl).pathname.replace(/\/run$/, '');

const [UPLOADS, , AUDIO_REGIONAL, STEMS_GLOBAL, STEMS_REGIONAL] = addresses.storageHosts;
const at = (host, path) => `http://${host}${path}`;

const fixture = () => makeAudio({ seconds: 2, tone: 'mix', name: 'My Song.wav' });

/** Opens the page on a paused clock, so polls only happen when the test moves time on. */
async function openOnPausedClock(page) {
  await page.clock.install({ time: T0 });
  await openApp(page);
  await page.clock.pauseAt(PAUSED_AT);
}

/** Starts processAudioFile in the page with a File built from a fixture; outcome in window.__run. */
async function startSeparation(page, { path, name, type, quality = 'high', model = 'htdemucs_ft' }) {
  const b64 = readFileSync(path).toString('base64');
  await page.evaluate(({ b64, name, type, quality, model }) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const file = new File([bytes], name, type ? { type } : {});
    const run = { events: [], result: null, error: null, done: false };
    window.__run = run;
    app.demucsClient.processAudioFile(file, model, (event) => run.events.push(event), true, quality)
      .then((result) => { run.result = result; }, (error) => { run.error = error.message; })
      .finally(() => { run.done = true; });
  }, { b64, name, type, quality, model });
}

const runState = (page) => page.evaluate(() => window.__run);
const statusRequests = async () => (await requests('gpu')).filter((e) => e.method === 'GET' && e.path.includes('/status/'));
const pendingRecord = (page) => page.evaluate(() => JSON.parse(sessionStorage.getItem('quillorbit_pending_job')));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Moves the page's clock on in steps until the run has ended (real separations take seconds). */
async function driveUntilDone(page, realLimitMs = 45_000) {
  const deadline = Date.now() + realLimitMs;
  while (Date.now() < deadline) {
    const run = await runState(page);
    if (run.done) return run;
    await page.clock.runFor(1000);
    await pause(25);
  }
  throw new Error('the run did not end');
}

const sha256 = (path) => createHash('sha256').update(readFileSync(path)).digest('hex');

test('a song is uploaded, separated and answered with CDN addresses', async ({ page }) => {
  const audio = fixture();
  await openOnPausedClock(page);
  await startSeparation(page, audio);
  // The clock stays where it was paused until the job is submitted, so its id is known.
  await expect.poll(async () => (await requests('gpu')).length).toBeGreaterThan(0);
  const run = await driveUntilDone(page);
  expect(run.error).toBeNull();

  const [uploadRequest] = await requests('backend');
  expect(uploadRequest).toMatchObject({ method: 'POST', path: '/api/get-s3-upload-url' });
  expect(uploadRequest.headers['content-type']).toBe('application/json');
  expect(JSON.stringify(uploadRequest.body)).toBe(JSON.stringify({ fileName: 'My Song.wav', fileType: 'audio/wav' }));

  const puts = (await requests('storage')).filter((e) => e.method === 'PUT');
  expect(puts).toHaveLength(1);
  expect(puts[0].headers['content-type']).toBe('audio/wav');
  expect(puts[0].body).toEqual({ size: audio.size, sha256: sha256(audio.path) });

  const publicUrl = await page.evaluate(() => app.demucsClient.originalUploadUrl);
  expect(new URL(publicUrl).host).toBe(UPLOADS);
  const [job] = (await requests('gpu')).filter((e) => e.method === 'POST');
  expect(job.path).toBe(new URL(addresses.backendUrl).pathname);
  expect(job.headers.authorization).toBe(`Bearer ${addresses.runpodApiKey}`);
  expect(job.headers['content-type']).toBe('application/json');
  expect(JSON.stringify(job.body)).toBe(JSON.stringify({
    input: {
      audio_url: publicUrl, model: 'htdemucs_ft', job_id: `job_${PAUSED_AT}`, output_format: 'both',
      quality: 'high', quality_mode: 'high_quality',
    },
  }));
  const polls = await statusRequests();
  expect(polls.length).toBeGreaterThan(0);
  for (const poll of polls) {
    expect(poll.path).toMatch(new RegExp(`^${ENDPOINT_PATH}/status/[A-Za-z0-9_-]+$`));
    expect(poll.headers.authorization).toBe(`Bearer ${addresses.runpodApiKey}`);
  }

  const { result } = run;
  expect(Object.keys(result.stems).sort()).toEqual([...STEM_NAMES].sort());
  for (const map of [result.stems, result.wav_stems]) {
    for (const url of Object.values(map)) expect(new URL(url).host).toBe(addresses.cdnHost);
  }
  expect(Object.keys(result.waveforms).sort()).toEqual([...STEM_NAMES].sort());
  expect(result.originalUploadUrl).toBe(publicUrl);
  expect(result).not.toHaveProperty('duration');
  expect(await pendingRecord(page)).toBeNull();

  // The rewritten address really serves the stem from the CDN.
  const served = await page.evaluate(async (url) => {
    const res = await fetch(url);
    return { status: res.status, bytes: (await res.arrayBuffer()).byteLength };
  }, result.stems.vocals);
  expect(served.status).toBe(200);
  expect(served.bytes).toBeGreaterThan(44);

  // Upload events first, then the jump to 20, then job events that never go backwards, then completion.
  const events = run.events;
  expect(events[0]).toEqual({ type: 'uploading', progress: 0, details: 'Preparing upload...' });
  const uploadEnd = events.findIndex((e) => e.type !== 'uploading');
  for (const event of events.slice(1, uploadEnd)) {
    const percent = Number(/^Uploading audio\.\.\. (\d+)%$/.exec(event.details)?.[1]);
    expect(event.progress).toBe(Math.floor((percent + 5) / 10));
  }
  expect(events[uploadEnd]).toEqual({ type: 'processing', progress: 20, details: 'Sending to processing server...' });
  const progresses = events.map((e) => e.progress);
  expect(progresses).toEqual([...progresses].sort((a, b) => a - b));
  expect(progresses.every((p) => Number.isInteger(p) && (p <= 10 || p >= 20))).toBe(true);
  expect(events.at(-1)).toEqual({ type: 'complete', progress: 100, details: 'Processing complete!' });
});

test('upload progress of 0, 45 and 100 percent fills 0 to 10 of the scale, then the job starts at 20', async ({ page }) => {
  await steer({ run: { status: 500, body: null } });
  await openOnPausedClock(page);
  // Loopback uploads finish in one progress report, so the upload itself reports these steps.
  await page.evaluate(() => {
    app.demucsClient.uploadToTempStorage = async (file, onUploadProgress) => {
      for (const percent of [0, 45, 100]) onUploadProgress(percent);
      return 'http://127.0.0.4:1/uploads/stub.wav';
    };
  });
  await startSeparation(page, fixture());
  const run = await driveUntilDone(page);
  expect(run.error).toBe('RunPod processing failed: 500');
  expect(run.events).toEqual([
    { type: 'uploading', progress: 0, details: 'Preparing upload...' },
    { type: 'uploading', progress: 0, details: 'Uploading audio... 0%' },
    { type: 'uploading', progress: 5, details: 'Uploading audio... 45%' },
    { type: 'uploading', progress: 10, details: 'Uploading audio... 100%' },
    { type: 'processing', progress: 20, details: 'Sending to processing server...' },
  ]);
  expect(await page.evaluate(() => app.demucsClient.originalUploadUrl)).toBe('http://127.0.0.4:1/uploads/stub.wav');
});

test('polls every 5000 ms with the simulated curve, job progress and the never-backwards rule', async ({ page }) => {
  const completed = {
    status: 'COMPLETED',
    output: {
      stems: {
        vocals: at(STEMS_GLOBAL, '/stems/j1/vocals.mp3?sig=1'),
        drums: at(STEMS_REGIONAL, '/stems/j1/drums.mp3'),
        bass: at(addresses.cdnHost, '/stems/j1/bass.mp3'),
        other: 'http://127.0.0.99:1/stems/j1/other.mp3',
        instrumental: '',
      },
      waveforms: { vocals: [0.1, 0.9] },
      wav_stems: { vocals: at(AUDIO_REGIONAL, '/stems/j1/vocals.wav') },
    },
    stems: { vocals: 'http://top-level.invalid/ignored.mp3' },
  };
  await steer({
    statusSequence: [
      { status: 'IN_QUEUE' }, { status: 'IN_QUEUE' }, { status: 'IN_QUEUE' },
      { status: 'IN_PROGRESS', output: { progress: 60, status: 'Separating drums' } },
      { status: 'IN_PROGRESS' },
      { status: 'IN_PROGRESS', output: { progress: 10, status: 'Warming up' } },
      { status: 'IN_PROGRESS', output: { progress: 70.4, status: 'Separating bass' } },
      {},
      completed,
    ],
  });
  await openOnPausedClock(page);
  await startSeparation(page, fixture());

  // The first poll follows the submission at once; each next one exactly 5000 ms later.
  await expect.poll(async () => (await statusRequests()).length).toBe(1);
  for (const polls of [1, 2]) {
    await expect.poll(async () => (await runState(page)).events.filter((e) => e.progress >= 20).length).toBe(polls + 1);
    await page.clock.runFor(POLL_MS - 1);
    await pause(300);
    expect(await statusRequests()).toHaveLength(polls);
    await page.clock.runFor(1);
    await expect.poll(async () => (await statusRequests()).length).toBe(polls + 1);
  }
  const record = await pendingRecord(page);
  expect(Object.keys(record)).toEqual(['jobId', 'statusUrl']);
  expect(record.statusUrl).toBe(`${addresses.backendUrl.replace(/\/run$/, '')}/status/${record.jobId}`);

  const run = await driveUntilDone(page);
  expect(run.error).toBeNull();
  const jobEvents = run.events.filter((e) => e.progress >= 20).map((e) => [e.type, e.progress, e.details]);
  expect(jobEvents).toEqual([
    ['processing', 20, 'Sending to processing server...'],
    ['processing', 20, 'Model loading and initializing... (IN_QUEUE)'],
    ['processing', 23, 'Model loading and initializing... (IN_QUEUE)'],
    ['processing', 26, 'Model loading and initializing... (IN_QUEUE)'],
    ['processing', 60, 'Separating drums (IN_PROGRESS)'],
    ['processing', 70, 'Separating bass (IN_PROGRESS)'],
    ['complete', 100, 'Processing complete!'],
  ]);
  expect(await statusRequests()).toHaveLength(9);
  expect(run.result).toEqual({
    stems: {
      vocals: at(addresses.cdnHost, '/stems/j1/vocals.mp3?sig=1'),
      drums: at(addresses.cdnHost, '/stems/j1/drums.mp3'),
      bass: at(addresses.cdnHost, '/stems/j1/bass.mp3'),
      other: 'http://127.0.0.99:1/stems/j1/other.mp3',
      instrumental: '',
    },
    waveforms: { vocals: [0.1, 0.9] },
    wav_stems: { vocals: at(addresses.cdnHost, '/stems/j1/vocals.wav') },
    originalUploadUrl: await page.evaluate(() => app.demucsClient.originalUploadUrl),
  });
  expect(await pendingRecord(page)).toBeNull();
});

const NOT_CALLED = 'not called';

const FAILURES = [
  {
    name: 'upload address refused without a body',
    steering: { uploadUrl: { status: 500 } },
    error: 'Unable to get S3 upload URL. Please ensure the app is properly deployed with AWS credentials.',
    puts: 0,
  },
  {
    name: 'upload address refused with a JSON message',
    steering: { uploadUrl: { status: 500, body: { message: 'Upload quota exceeded for today' } } },
    error: 'Upload quota exceeded for today',
    puts: 0,
  },
  {
    name: 'upload address answer without publicUrl',
    steering: { uploadUrl: { status: 200, body: { uploadUrl: 'http://127.0.0.4:1/never' } } },
    error: 'Invalid response from upload URL endpoint',
    puts: 0,
  },
  {
    name: 'upload refused by storage',
    steering: { upload: { status: 403, body: null } },
    error: 'Direct upload to S3 failed. This may be a temporary issue, please try again.',
    puts: 1,
  },
  {
    name: 'connection dropped during the upload',
    steering: { upload: { drop: true } },
    error: 'Network error during upload. Please check your internet connection.',
    puts: 'at least one', // the browser may retry a PUT whose connection was reset
  },
  {
    name: 'job refused without a key',
    withoutKey: true,
    error: 'RunPod processing failed: 401',
    puts: 1,
    authorization: 'Bearer', // the browser trims the empty key's trailing blank
  },
  {
    name: 'job answer of no known form',
    steering: { run: { status: 200, body: { message: 'hello' } } },
    error: 'Unexpected RunPod response format',
    puts: 1,
  },
  {
    name: 'job failed with its reason',
    steering: { statusSequence: [{ status: 'FAILED', error: 'CUDA out of memory' }] },
    error: 'CUDA out of memory',
    puts: 1,
    polls: 1,
    record: null,
  },
  {
    name: 'job failed without a reason',
    steering: { statusSequence: [{ status: 'IN_QUEUE' }, { status: 'FAILED' }] },
    error: 'Processing failed',
    puts: 1,
    polls: 2,
    record: null,
  },
  {
    name: 'status refused for good (404)',
    steering: { statusHttp: { status: 404, body: { error: 'No job' }, times: 1 } },
    error: 'Job status request refused: HTTP 404',
    puts: 1,
    polls: 1,
    record: null,
  },
  {
    name: 'status refused for good (401)',
    steering: { statusHttp: { status: 401, body: { error: 'Unauthorized' }, times: 1 } },
    error: 'Job status request refused: HTTP 401',
    puts: 1,
    polls: 1,
    record: null,
  },
  {
    name: 'status rate-limited four times in a row',
    steering: { statusHttp: { status: 429, body: { error: 'slow down' }, times: 4 } },
    error: 'Job status unavailable: HTTP 429 after 4 attempts',
    puts: 1,
    polls: 4,
    record: 'kept',
  },
  {
    name: 'status server errors three times, then the job completes',
    steering: {
      statusHttp: { status: 503, body: null, times: 3 },
      statusSequence: [{ status: 'COMPLETED', output: { stems: { vocals: at(STEMS_GLOBAL, '/v.mp3') }, waveforms: {} } }],
    },
    error: null,
    puts: 1,
    polls: 4,
    record: null,
  },
];

for (const c of FAILURES) {
  test(`failure: ${c.name}`, async ({ page }) => {
    if (c.steering) await steer(c.steering);
    await openOnPausedClock(page);
    if (c.withoutKey) {
      await page.evaluate(() => {
        app.demucsClient.currentConfig = { ...app.demucsClient.currentConfig, runpodApiKey: '' };
      });
    }
    await startSeparation(page, fixture());
    const run = await driveUntilDone(page);
    expect(run.error).toBe(c.error);
    const puts = (await requests('storage')).filter((e) => e.method === 'PUT');
    if (typeof c.puts === 'number') expect(puts).toHaveLength(c.puts);
    else expect(puts.length).toBeGreaterThan(0);
    if (c.authorization) {
      const [job] = (await requests('gpu')).filter((e) => e.method === 'POST');
      expect(job.headers.authorization).toBe(c.authorization);
    }
    if (c.polls !== undefined) expect(await statusRequests()).toHaveLength(c.polls);
    if (c.record === null) expect(await pendingRecord(page)).toBeNull();
    if (c.record === 'kept') expect(await pendingRecord(page)).not.toBeNull();
    // The client itself sends no event for a failure.
    expect(run.events.some((e) => e.type === 'error')).toBe(false);
  });
}

test('a file without a media type is announced and put as audio/wav', async ({ page }) => {
  await steer({ run: { status: 500, body: null } });
  await openOnPausedClock(page);
  await startSeparation(page, { ...fixture(), name: 'untyped', type: '' });
  const run = await driveUntilDone(page);
  expect(run.error).toBe('RunPod processing failed: 500');
  const [uploadRequest] = await requests('backend');
  expect(JSON.stringify(uploadRequest.body)).toBe(JSON.stringify({ fileName: 'untyped', fileType: 'audio/wav' }));
  const [put] = (await requests('storage')).filter((e) => e.method === 'PUT');
  expect(put.headers['content-type']).toBe('audio/wav');
});

test('lost connections while polling are retried three times, then the run fails', async ({ page }) => {
  await openOnPausedClock(page);
  let aborted = 0;
  await page.route('**/status/**', (route) => {
    aborted += 1;
    return route.abort('connectionreset');
  });
  await startSeparation(page, fixture());
  const run = await driveUntilDone(page);
  expect(aborted).toBe(4);
  expect(run.error).toMatch(/Failed to fetch/);
  expect(await pendingRecord(page)).not.toBeNull();
});

test('an immediate answer completes without polling, with its duration and WAV stems', async ({ page }) => {
  await steer({
    run: {
      status: 200,
      body: {
        status: 'success',
        stems: { vocals: at(STEMS_REGIONAL, '/now/vocals.mp3') },
        waveforms: { vocals: [0.5] },
        wav_stems: { vocals: at(STEMS_GLOBAL, '/now/vocals.wav') },
        duration: 12.5,
      },
    },
  });
  await openOnPausedClock(page);
  await startSeparation(page, { ...fixture(), quality: 'studio' });
  const run = await driveUntilDone(page);
  expect(run.error).toBeNull();
  expect(run.events.at(-1)).toEqual({ type: 'complete', progress: 100, details: 'Processing complete!' });
  expect(run.result).toMatchObject({
    stems: { vocals: at(addresses.cdnHost, '/now/vocals.mp3') },
    wav_stems: { vocals: at(addresses.cdnHost, '/now/vocals.wav') },
    duration: 12.5,
  });
  expect(await statusRequests()).toHaveLength(0);
  expect(await pendingRecord(page)).toBeNull();
  const [job] = (await requests('gpu')).filter((e) => e.method === 'POST');
  expect(job.body.input).toMatchObject({ quality: 'studio', quality_mode: 'studio_quality' });
});

// ---- Resumption after the page was hidden ----

/** Stubs the members the resumption check calls on `app`, recording each call. */
async function watchApp(page) {
  await page.evaluate(() => {
    const calls = [];
    window.__calls = calls;
    app.psychedelicViz = {
      animationId: null,
      stopProcessing() { calls.push(['stopProcessing']); },
      startAnimation() { calls.push(['startAnimation']); this.animationId = 1; },
      updateProgress(progress, stage) { calls.push(['updateProgress', progress, stage]); },
    };
    app.displayStems = async () => { calls.push(['displayStems', { ...app.stems }]); };
    app.showMessage = (text, kind) => { calls.push(['showMessage', text, kind]); };
    document.getElementById('loadingContainer').classList.add('active');
    document.getElementById('quillorbitApp').classList.add('processing');
  });
}

async function setVisibility(page, state) {
  await page.evaluate((s) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => s });
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);
}

const screens = (page) => page.evaluate(() => ({
  loading: document.getElementById('loadingContainer').classList.contains('active'),
  stems: document.getElementById('stemsContainer').classList.contains('active'),
  processing: document.getElementById('quillorbitApp').classList.contains('processing'),
  stemsActive: document.querySelector('.main').classList.contains('stems-active'),
}));

test('showing the page again brings a completed job in at once, with the configured key', async ({ page }) => {
  await openApp(page);
  await watchApp(page);
  const statusUrl = `${addresses.backendUrl.replace(/\/run$/, '')}/status/job-resumed`;
  // An older record may still carry a key: it is never used.
  await page.evaluate((url) => sessionStorage.setItem('quillorbit_pending_job',
    JSON.stringify({ jobId: 'job-resumed', statusUrl: url, apiKey: 'stale-key' })), statusUrl);
  await steer({
    statusSequence: [{ status: 'COMPLETED', output: { stems: { vocals: at(STEMS_GLOBAL, '/r/vocals.mp3'), drums: at(STEMS_REGIONAL, '/r/drums.mp3') } } }],
  });

  await setVisibility(page, 'hidden');
  await pause(300);
  expect(await statusRequests()).toHaveLength(0);

  await setVisibility(page, 'visible');
  await expect.poll(() => page.evaluate(() => window.__calls.length)).toBe(3);
  const [poll] = await statusRequests();
  expect(poll.path).toBe(`${ENDPOINT_PATH}/status/job-resumed`);
  expect(poll.headers.authorization).toBe(`Bearer ${addresses.runpodApiKey}`);
  const cdnStems = { vocals: at(addresses.cdnHost, '/r/vocals.mp3'), drums: at(addresses.cdnHost, '/r/drums.mp3') };
  expect(await page.evaluate(() => window.__calls)).toEqual([
    ['stopProcessing'],
    ['displayStems', cdnStems],
    ['showMessage', 'Separation complete!', 'success'],
  ]);
  expect(await page.evaluate(() => app.stems)).toEqual(cdnStems);
  expect(await screens(page)).toEqual({ loading: false, stems: true, processing: false, stemsActive: true });
  expect(await pendingRecord(page)).toBeNull();
});

test('showing the page again while the job runs restarts the animation and passes its progress', async ({ page }) => {
  await steer({
    statusSequence: [
      { status: 'IN_QUEUE' },
      { status: 'IN_PROGRESS', output: { progress: 70, status: 'Separating vocals' } },
    ],
  });
  await openOnPausedClock(page);
  await watchApp(page);
  await startSeparation(page, fixture());
  await expect.poll(async () => (await statusRequests()).length).toBe(1);
  await expect.poll(async () => (await pendingRecord(page))?.jobId).toBeTruthy();

  await setVisibility(page, 'hidden');
  await setVisibility(page, 'visible');
  await expect.poll(() => page.evaluate(() => window.__calls.length)).toBe(2);
  expect(await page.evaluate(() => window.__calls)).toEqual([['startAnimation'], ['updateProgress', 70, 'vocals']]);
  expect(await screens(page)).toEqual({ loading: true, stems: false, processing: true, stemsActive: false });
  expect(await pendingRecord(page)).not.toBeNull();

  // The poll loop carries on by itself and still ends the run.
  const run = await driveUntilDone(page);
  expect(run.error).toBeNull();
  expect(Object.keys(run.result.stems).sort()).toEqual([...STEM_NAMES].sort());
});
