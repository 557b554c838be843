// The GPU job service: the bearer key, the run and status forms, real jobs from the
// stand-in's own store, and steering of what the page sees.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { makeAudio } from '../../tests/browser/support/audio.mjs';
import { readFile } from 'node:fs/promises';
import { STEM_NAMES } from './separation/separate.mjs';
import { parseWavHeader } from './separation/wav.mjs';
import { API_KEY, gpuPaths, pollToEnd, postJson, request, runInput, startTestStandin, upload } from './testkit.mjs';

let s;
let gpu;
let paths;
const auth = { authorization: `Bearer ${API_KEY}` };
const steer = (rules) => postJson(s.addresses.webOrigin, '/__control/steer', rules);
const submit = (body, headers = auth) => postJson(gpu, paths.run, body, headers);
const status = (id, headers = auth) => request(gpu, 'GET', paths.status(id), { headers });

before(async () => {
  s = await startTestStandin();
  gpu = s.addresses.gpuOrigin;
  paths = gpuPaths(s);
});
after(() => s.stop());
beforeEach(() => postJson(s.addresses.webOrigin, '/__control/reset', {}));

async function uploadSong(options = {}) {
  const song = makeAudio({ seconds: 1, tone: 'mix', ...options });
  return (await upload(s, await readFile(song.path), { fileName: song.name, fileType: song.type })).publicUrl;
}

describe('bearer key', () => {
  test('run and status refuse a missing or wrong key with 401', async () => {
    const cases = [{}, { authorization: 'Bearer' }, { authorization: `Bearer ${API_KEY}x` },
      { authorization: API_KEY }, { authorization: `bearer ${API_KEY}` }];
    for (const headers of cases) {
      const run = await submit(runInput('http://x/'), headers);
      assert.deepEqual([run.status, run.json], [401, { error: 'Unauthorized' }], JSON.stringify(headers));
      assert.equal((await status('some-id', headers)).status, 401, JSON.stringify(headers));
    }
  });

  test('a stand-in without a key refuses every job', async () => {
    const keyless = await startTestStandin({ runpodApiKey: '' });
    try {
      const res = await postJson(keyless.addresses.gpuOrigin, gpuPaths(keyless).run, runInput('http://x/'), { authorization: 'Bearer ' });
      assert.equal(res.status, 401);
    } finally {
      await keyless.stop();
    }
  });
});

describe('run and status forms', () => {
  test('malformed run bodies are refused with 400', async () => {
    const cases = [
      { input: null }, {}, { input: [] }, ...['audio_url', 'model', 'job_id', 'output_format', 'quality', 'quality_mode']
        .flatMap((field) => [runInput('http://x/', { [field]: undefined }), runInput('http://x/', { [field]: 5 })]),
    ];
    for (const body of cases) {
      const res = await submit(body);
      assert.equal(res.status, 400, JSON.stringify(body));
      assert.equal(typeof res.json.error, 'string');
    }
    const broken = await request(gpu, 'POST', paths.run, { headers: { ...auth, 'content-type': 'application/json' }, body: '{' });
    assert.equal(broken.status, 400);
    assert.equal((await status('no-such-job')).status, 404);
    assert.equal((await request(gpu, 'GET', paths.run, { headers: auth })).status, 405);
  });

  test('a real job is queued, reports progress, then completes with stems on both storage forms', async () => {
    const audioUrl = await uploadSong();
    const run = await submit(runInput(audioUrl));
    assert.equal(run.status, 200);
    assert.deepEqual(Object.keys(run.json).sort(), ['id', 'status']);
    assert.equal(run.json.status, 'IN_QUEUE');

    const seen = await pollToEnd(s, run.json.id);
    assert.equal(seen[0].status, 'IN_QUEUE');
    const running = seen.filter((a) => a.status === 'IN_PROGRESS');
    assert.ok(running.length >= 1);
    for (const a of running) {
      assert.ok(Number.isInteger(a.output.progress) && a.output.progress >= 0 && a.output.progress <= 95);
      assert.equal(typeof a.output.status, 'string');
    }
    const done = seen.at(-1);
    assert.equal(done.status, 'COMPLETED', JSON.stringify(done));
    const { stems, waveforms, wav_stems: wavStems } = done.output;
    for (const [map, host] of [[stems, s.addresses.storageHost('stems', 'global')], [wavStems, s.addresses.storageHost('stems', 'regional')]]) {
      assert.deepEqual(Object.keys(map).sort(), [...STEM_NAMES].sort());
      for (const address of Object.values(map)) assert.equal(new URL(address).host, host);
    }
    for (const name of STEM_NAMES) {
      assert.equal(waveforms[name].length, 400);
      // Every form of a stem's address reads the same WAV: storage host and CDN.
      const key = new URL(stems[name]).pathname;
      const fromCdn = await request(s.addresses.cdnHost, 'GET', key);
      assert.equal(fromCdn.status, 200);
      assert.equal(fromCdn.headers['content-type'], 'audio/wav');
      assert.equal(parseWavHeader(fromCdn.body).sampleRate, 44100);
      assert.deepEqual((await request(new URL(wavStems[name]).host, 'GET', key)).body, fromCdn.body);
    }
  });

  test('a job fails with a clear error for a song it cannot read', async () => {
    const junk = (await upload(s, Buffer.from('not audio'), { fileName: 'junk.mp3', fileType: 'audio/mpeg' })).publicUrl;
    const cdnAddress = junk.replace(new URL(junk).host, s.addresses.cdnHost);
    const cases = [
      [junk, /could not be decoded as audio/],
      [cdnAddress, /could not be decoded as audio/],
      ['https://example.com/song.wav', /not on this service's storage/],
      [`http://${s.addresses.storageHost('uploads', 'regional')}/uploads/missing.wav`, /No stored file/],
      ['not an address', /not an address/],
    ];
    for (const [audioUrl, error] of cases) {
      const run = await submit(runInput(audioUrl));
      const end = (await pollToEnd(s, run.json.id)).at(-1);
      assert.equal(end.status, 'FAILED', audioUrl);
      assert.match(end.error, error, audioUrl);
    }
  });
});

describe('steering', () => {
  test('a status sequence answers the next polls, "REAL" and the end handing over to the real job', async () => {
    const run = await submit(runInput(await uploadSong()));
    await steer({
      statusSequence: [{ status: 'IN_PROGRESS', output: { progress: 70 } }, 'REAL', { status: 'RUNNING' }],
    });
    assert.deepEqual((await status(run.json.id)).json, { status: 'IN_PROGRESS', output: { progress: 70 } });
    assert.equal((await status(run.json.id)).json.status, 'IN_QUEUE'); // the real job's first poll
    assert.deepEqual((await status(run.json.id)).json, { status: 'RUNNING' });
    assert.equal((await pollToEnd(s, run.json.id)).at(-1).status, 'COMPLETED');
  });

  test('literal answers for runs and status polls, limited by times', async () => {
    const immediate = { status: 'success', stems: { vocals: 'http://x/v.wav' }, waveforms: { vocals: [1] } };
    await steer({ run: { body: immediate, times: 1 }, statusHttp: { status: 503, body: 'busy', times: 2 } });
    assert.deepEqual((await submit(runInput('http://x/'))).json, immediate);
    const real = await submit(runInput(await uploadSong()));
    assert.equal(real.json.status, 'IN_QUEUE');
    for (let i = 0; i < 2; i += 1) {
      const res = await status(real.json.id, { ...auth, origin: s.addresses.webOrigin });
      assert.deepEqual([res.status, res.text], [503, 'busy']);
      assert.equal(res.headers['access-control-allow-origin'], s.addresses.webOrigin);
    }
    assert.equal((await status(real.json.id)).status, 200);
    await steer({ run: { status: 500, body: null } });
    const refused = await submit(runInput('http://x/'));
    assert.deepEqual([refused.status, refused.text], [500, '']);
  });

  test('job options: failure, queue and progress polls', async () => {
    await steer({ job: { fail: 'GPU out of memory' } });
    const failed = await submit(runInput('http://x/'));
    assert.deepEqual((await pollToEnd(s, failed.json.id)).map((a) => a.status), ['IN_QUEUE', 'IN_PROGRESS', 'FAILED']);
    assert.equal((await status(failed.json.id)).json.error, 'GPU out of memory');

    await steer({ job: { queuedPolls: 3, progressPolls: 0 } });
    const slow = await submit(runInput(await uploadSong()));
    const statuses = (await pollToEnd(s, slow.json.id)).map((a) => a.status);
    assert.deepEqual(statuses.slice(0, 3), ['IN_QUEUE', 'IN_QUEUE', 'IN_QUEUE']);
    assert.equal(statuses.at(-1), 'COMPLETED');

    await steer({ job: { delayMs: 60_000, queuedPolls: 0 } });
    const delayed = await submit(runInput(await uploadSong()));
    for (let i = 0; i < 3; i += 1) assert.equal((await status(delayed.json.id)).json.status, 'IN_QUEUE');
  });
});
