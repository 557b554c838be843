// The back-end's sub-separation routes: body checks, real outputs derived from the input, unknown
// jobs and the test-mode steering.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { makeAudio } from '../../tests/browser/support/audio.mjs';
import { parseWavHeader } from './separation/wav.mjs';
import { postJson, request, startTestStandin, upload } from './testkit.mjs';

const SECONDS = 2;
let s;
let web;
let songUrl;
let songFrames;

before(async () => {
  s = await startTestStandin();
  web = s.addresses.webOrigin;
  const song = makeAudio({ seconds: SECONDS, tone: 'mix', rate: 44100, name: 'sub-song.wav' });
  const bytes = readFileSync(song.path);
  songFrames = parseWavHeader(bytes).frames;
  songUrl = (await upload(s, bytes)).publicUrl;
});
after(() => s.stop());

const steer = (rules) => postJson(web, '/__control/steer', rules);
const reset = () => postJson(web, '/__control/reset', {});
const get = (path) => request(web, 'GET', path);

/** Polls a status path until SUCCEEDED or FAILED; answers every answer seen. */
async function pollToEnd(path, limit = 400) {
  const seen = [];
  for (let i = 0; i < limit; i += 1) {
    const answer = (await get(path)).json;
    seen.push(answer);
    if (answer.status === 'SUCCEEDED' || answer.status === 'FAILED') return seen;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error(`${path} did not end: ${JSON.stringify(seen.at(-1))}`);
}

/** Fetches a stored output and answers its WAV header. */
async function wavAt(address) {
  const url = new URL(address);
  const res = await request(url.host, 'GET', url.pathname);
  assert.equal(res.status, 200, address);
  return { header: parseWavHeader(res.body), body: res.body };
}

describe('start bodies', () => {
  test('every route refuses malformed bodies with 400 and a message naming the fault', async () => {
    const cases = [
      // path, body (text = sent raw), expected message
      ['/api/process-drum-separation', {}, /drums_url/],
      ['/api/process-drum-separation', { drums_url: 'ftp://x/y.wav' }, /drums_url/],
      ['/api/process-drum-separation', { drums_url: songUrl, cropped_duration_seconds: '600' }, /cropped_duration_seconds/],
      ['/api/process-drum-separation', { drums_url: songUrl, cropped_duration_seconds: 0 }, /cropped_duration_seconds/],
      ['/api/process-drum-separation', { drums_url: songUrl, user_id: '' }, /user_id/],
      ['/api/process-drum-separation', { drums_url: songUrl, colour: 'red' }, /Unknown member colour/],
      ['/api/process-vocal-separation', { drums_url: songUrl }, /audio_url/],
      ['/api/process-vocal-separation', { audio_url: songUrl, quillation_id: {} }, /quillation_id/],
      ['/api/detect-instruments', [], /JSON object/],
      ['/api/detect-instruments', '{', /not valid JSON/],
      ['/api/isolate-instrument', { audio_url: songUrl }, /instrument/],
      ['/api/isolate-instrument', { audio_url: songUrl, instrument: 'piano', cropped_duration_seconds: 5 }, /Unknown member/],
    ];
    for (const [path, body, message] of cases) {
      const res = typeof body === 'string'
        ? await request(web, 'POST', path, { headers: { 'content-type': 'application/json' }, body })
        : await postJson(web, path, body);
      assert.equal(res.status, 400, `${path} ${JSON.stringify(body)}`);
      assert.match(res.json.error, message, `${path} ${JSON.stringify(body)}`);
    }
    const plain = await request(web, 'POST', '/api/process-drum-separation', { headers: { 'content-type': 'text/plain' }, body: '{}' });
    assert.equal(plain.status, 400);
    assert.equal((await get('/api/process-drum-separation')).status, 400);
    assert.equal((await get('/api/drum-separation-status')).status, 400);
  });

  test('accepted bodies, with every optional member, are logged as sent', async () => {
    await reset();
    const body = { drums_url: songUrl, user_id: 'u-1', quillation_id: null, cropped_duration_seconds: 12.5 };
    const res = await postJson(web, '/api/process-drum-separation', body);
    assert.equal(res.status, 200);
    assert.match(res.json.job_id, /^drums-/);
    const log = (await get('/__control/requests?service=backend')).json;
    assert.deepEqual(log.map((e) => [e.path, e.body]), [['/api/process-drum-separation', body]]);
  });
});

describe('jobs', () => {
  test('drums and vocals end SUCCEEDED with decodable parts as long as their input, each its own filter', async () => {
    for (const [path, statusPath, field, names] of [
      ['/api/process-drum-separation', '/api/drum-separation-status', 'drums_url', ['kick', 'snare', 'hihat', 'toms', 'cymbals']],
      ['/api/process-vocal-separation', '/api/vocal-separation-status', 'audio_url', ['lead_vocals', 'backing_vocals']],
    ]) {
      const started = (await postJson(web, path, { [field]: songUrl })).json;
      const seen = await pollToEnd(`${statusPath}?job_id=${encodeURIComponent(started.job_id)}`);
      assert.ok(seen.slice(0, -1).every((a) => ['PENDING', 'RUNNING'].includes(a.status)), JSON.stringify(seen));
      const end = seen.at(-1);
      assert.equal(end.status, 'SUCCEEDED', JSON.stringify(end));
      assert.deepEqual(Object.keys(end.outputs), names);
      const digests = new Set();
      for (const address of Object.values(end.outputs)) {
        assert.equal(new URL(address).host, s.addresses.storageHost('stems', 'global'));
        const { header, body } = await wavAt(address);
        assert.equal(header.frames, songFrames, address);
        assert.equal(header.bitsPerSample, 16);
        digests.add(body.toString('base64'));
      }
      assert.equal(digests.size, names.length, 'every part differs');
    }
  });

  test('detection names two instruments; an isolation gives one WAV of the input\'s length', async () => {
    const detection = (await postJson(web, '/api/detect-instruments', { audio_url: songUrl, quillation_id: 7 })).json;
    assert.match(detection.instrumentalation_id, /^instr-/);
    const query = `job_id=${detection.job_id}&instrumentalation_id=${detection.instrumentalation_id}`;
    const found = (await pollToEnd(`/api/detect-instruments-status?${query}`)).at(-1);
    assert.deepEqual(found.detected_instruments, ['guitars', 'piano']);

    const iso = (await postJson(web, '/api/isolate-instrument', {
      audio_url: songUrl, instrument: 'piano', instrumentalation_id: detection.instrumentalation_id,
    })).json;
    const done = (await pollToEnd(`/api/isolate-instrument-status?job_id=${iso.job_id}&instrument=piano`)).at(-1);
    assert.equal(done.status, 'SUCCEEDED', JSON.stringify(done));
    assert.equal((await wavAt(done.output_url)).header.frames, songFrames);
    // The same job asked about another instrument is not that instrument's.
    const other = (await get(`/api/isolate-instrument-status?job_id=${iso.job_id}&instrument=wind`)).json;
    assert.equal(other.status, 'FAILED');
  });

  test('unknown jobs and unreadable inputs answer FAILED with an error', async () => {
    for (const path of ['/api/drum-separation-status?job_id=nope', '/api/vocal-separation-status?job_id=%3Cb%3E',
      '/api/detect-instruments-status?job_id=nope', '/api/isolate-instrument-status?job_id=nope&instrument=piano']) {
      const answer = (await get(path)).json;
      assert.equal(answer.status, 'FAILED', path);
      assert.match(answer.error, /Unknown job/);
    }
    const elsewhere = (await postJson(web, '/api/process-drum-separation', { drums_url: 'https://example.com/d.wav' })).json;
    const end = (await pollToEnd(`/api/drum-separation-status?job_id=${elsewhere.job_id}`)).at(-1);
    assert.equal(end.status, 'FAILED');
    assert.match(end.error, /not on this service's storage/);
  });
});

describe('steering', () => {
  test('start refusals, status sequences, output names, detection and per-instrument outcomes', async () => {
    await reset();
    const rules = await steer({
      subJobs: {
        start: { vocals: { status: 503, body: 'GPU busy', times: 1 } },
        status: { detection: [{ status: 'RUNNING' }, { status: 'FAILED', error: { code: 42 } }] },
        drumOutputs: ['Kick Drum', 'SNARE', 'crash', 'ride'],
        detected: ['piano', 'strings', 'wind'],
        failInstruments: { strings: 'No strings here' },
        refuseInstruments: ['wind'],
      },
    });
    assert.equal(rules.status, 200);

    const refused = await postJson(web, '/api/process-vocal-separation', { audio_url: songUrl });
    assert.deepEqual([refused.status, refused.text], [503, 'GPU busy']);
    assert.equal((await postJson(web, '/api/process-vocal-separation', { audio_url: songUrl })).status, 200, 'times: 1');

    assert.equal((await get('/api/detect-instruments-status?job_id=any')).json.status, 'RUNNING');
    assert.deepEqual((await get('/api/detect-instruments-status?job_id=any')).json, { status: 'FAILED', error: { code: 42 } });

    const drums = (await postJson(web, '/api/process-drum-separation', { drums_url: songUrl })).json;
    const outputs = (await pollToEnd(`/api/drum-separation-status?job_id=${drums.job_id}`)).at(-1).outputs;
    assert.deepEqual(Object.keys(outputs), ['Kick Drum', 'SNARE', 'crash', 'ride']);
    for (const address of Object.values(outputs)) assert.equal((await wavAt(address)).header.frames, songFrames);

    const detection = (await postJson(web, '/api/detect-instruments', { audio_url: songUrl })).json;
    const found = (await pollToEnd(`/api/detect-instruments-status?job_id=${detection.job_id}`)).at(-1);
    assert.deepEqual(found.detected_instruments, ['piano', 'strings', 'wind']);
    const wind = await postJson(web, '/api/isolate-instrument', { audio_url: songUrl, instrument: 'wind' });
    assert.equal(wind.status, 500);
    const strings = (await postJson(web, '/api/isolate-instrument', { audio_url: songUrl, instrument: 'strings' })).json;
    const failed = (await pollToEnd(`/api/isolate-instrument-status?job_id=${strings.job_id}&instrument=strings`)).at(-1);
    assert.deepEqual([failed.status, failed.error], ['FAILED', 'No strings here']);
  });

  test('malformed steering is refused whole', async () => {
    for (const subJobs of [[], { start: { piano: {} } }, { status: { drums: 'SUCCEEDED' } }, { drumOutputs: [] },
      { runningPolls: -1 }, { detected: [3] }, { fail: { drums: '' } }, { colour: 1 }]) {
      const res = await steer({ subJobs });
      assert.equal(res.status, 400, JSON.stringify(subJobs));
      assert.match(res.json.message, /subJobs/);
    }
  });
});
