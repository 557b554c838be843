// The confirmation dialogs and the crop window: which tracks need a window, dragging the window
// with real pointer events, and the uploaded cut checked sample by sample against its source.
import { expect, objects, requests, reset, steer, test } from './support/standin.mjs';
import { wavFile } from './support/craftedAudio.mjs';
import { openStemsScreen } from './support/subSeparation.mjs';

const URL_OF = { drums: 'http://127.0.0.1:1/drums.wav', instruments: 'http://127.0.0.1:1/other.wav', vocals: 'http://127.0.0.1:1/song.wav' };
const ENTRY = { drums: 'showDrumSeparationConfirm', instruments: 'showInstrumentSeparationConfirm', vocals: 'showVocalSeparationConfirm' };
const PROCEED = { drums: '#drumSepProceed', instruments: '#instrumentSepProceed', vocals: '#vocalSepProceed' };

/** The crop window's selection as shown: frame and dimming (percent, to 0.1) and the duration value. */
const selection = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const pct = (text) => Math.round(parseFloat(text) * 10) / 10;
  return {
    left: pct($('cropSelection').style.left), width: pct($('cropSelection').style.width),
    dims: [pct($('cropDimLeft').style.width), pct($('cropDimRight').style.width)], value: $('cropDurationValue').textContent,
  };
});

/** Drags from the middle of `selector` by `dx` CSS pixels with the mouse. */
async function drag(page, selector, dx) {
  const box = await page.locator(selector).boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx / 2, y, { steps: 2 });
  await page.mouse.move(x + dx, y, { steps: 2 });
  await page.mouse.up();
}

test('tracks over ten minutes pass through the crop window; the rest go straight to their job', async ({ page }) => {
  const cases = [
    // kind, decoded seconds, pendingDuration, crop window expected
    ['vocals', 600, null, false],
    ['vocals', 600.5, null, true],
    ['vocals', 300, 900, false], // vocals judge by the decoded length only
    ['drums', 300, 900, true], // drums and instruments by the known length when it is set
    ['drums', 900, 300, false],
    ['instruments', 600.5, 0, true], // a length of 0 counts as unknown
  ];
  const refuseAll = { subJobs: { start: { drums: { status: 500 }, vocals: { status: 500 }, detection: { status: 500 } } } };
  await openStemsScreen(page, { stems: { drums: URL_OF.drums, other: URL_OF.instruments } });
  await steer(refuseAll);
  for (const [kind, seconds, pending, crop] of cases) {
    const name = `${kind} ${seconds} s, known ${pending}`;
    await page.evaluate(({ kind, seconds, pending, entry, url }) => {
      window.app.audioBuffer = new AudioBuffer({ numberOfChannels: 1, length: Math.round(seconds * 3000), sampleRate: 3000 });
      window.app.pendingDuration = pending;
      window.app[entry](url);
    }, { kind, seconds, pending, entry: ENTRY[kind], url: URL_OF[kind] });
    await page.click(PROCEED[kind]);
    if (crop) {
      await expect(page.locator('#cropModal.show'), name).toBeVisible();
      await expect(page.locator('#cropModal .crop-modal-title')).toHaveClass(new RegExp(kind));
      await page.click('#cropCancel');
      await expect(page.locator('#cropModal')).toHaveCount(0);
    } else {
      await expect.poll(async () => (await requests('backend')).length, name).toBeGreaterThan(0);
      await expect(page.locator('#stem-wave-drums'), name).toBeVisible();
    }
    expect((await requests('backend')).length, name).toBe(crop ? 0 : 1);
    await reset();
    await steer(refuseAll);
  }
});

test('a 1000 s track: window labels and the drag limits of handles and frame', async ({ page }) => {
  await openStemsScreen(page, { stems: { drums: URL_OF.drums }, songSeconds: 1000 });
  const open = () => page.evaluate(() => window.app.showCropModal('http://127.0.0.1:1/song.wav', 'vocals', window.app.audioBuffer));
  await open();
  await expect(page.locator('#cropModal.show')).toBeVisible();
  expect(await page.evaluate(() => ['cropTimeStart', 'cropTimeEnd'].map((id) => document.getElementById(id).textContent))).toEqual(['0:00', '16:40']);
  expect(await selection(page)).toEqual({ left: 0, width: 60, dims: [0, 40], value: '10:00' });

  const boxWidth = (await page.locator('#cropWaveform').boundingBox()).width;
  const cases = [
    // what is dragged, by how much of the box, the selection after it (0:00 to 10:00 at first)
    ['#cropHandleRight', 1, { left: 0, width: 60, dims: [0, 40], value: '10:00' }], // stops at start + 600
    ['#cropSelection', 0.9, { left: 40, width: 60, dims: [40, 0], value: '10:00' }], // 6:40 to 16:40
    ['#cropHandleLeft', -1, { left: 40, width: 60, dims: [40, 0], value: '10:00' }], // unchanged
    ['#cropSelection', -0.2, { left: 20, width: 60, dims: [20, 20], value: '10:00' }], // the frame keeps its length
    ['#cropHandleLeft', 1, { left: 79, width: 1, dims: [79, 20], value: '0:10' }], // 10 s before the right edge
    ['#cropHandleRight', 1, { left: 79, width: 21, dims: [79, 0], value: '3:30' }],
    ['#cropHandleLeft', -1, { left: 40, width: 60, dims: [40, 0], value: '10:00' }], // at most 600 s from the right edge
  ];
  for (const [target, share, expected] of cases) {
    await drag(page, target, share * boxWidth);
    expect(await selection(page), `${target} by ${share}`).toEqual(expected);
  }
  await page.click('#cropCancel');
  await expect(page.locator('#cropModal')).toHaveCount(0);
  expect(await requests('backend')).toEqual([]);
});

test('at the shortest selection at either end of a 1000 s track, both handles and the frame still take the mouse', async ({ page }) => {
  await openStemsScreen(page, { stems: { drums: URL_OF.drums }, songSeconds: 1000 });
  // The selection in seconds, read from the frame's place (percent of 1000 s).
  const seconds = () => page.evaluate(() => {
    const frame = document.getElementById('cropSelection');
    const left = parseFloat(frame.style.left) * 10;
    return { start: Math.round(left * 10) / 10, end: Math.round((left + parseFloat(frame.style.width) * 10) * 10) / 10 };
  });
  const compare = (before, after) => (Math.abs(after - before) < 0.05 ? 'kept' : after < before ? 'earlier' : 'later');
  const EXTREMES = {
    // the drags that reach it from the opening selection 0:00-10:00, and the selection reached
    start: [[['#cropHandleRight', -1]], { start: 0, end: 10 }],
    end: [[['#cropSelection', 1], ['#cropHandleLeft', 1]], { start: 990, end: 1000 }],
  };
  const cases = [
    // extreme, what is pressed in its middle, drag (share of the box), how start and end move
    ['start', '#cropHandleLeft', 0.1, { start: 'kept', end: 'kept' }], // pinned at 0 by the 10 s minimum
    ['start', '#cropHandleRight', 0.1, { start: 'kept', end: 'later' }],
    ['start', '#cropSelection', 0.1, { start: 'later', end: 'later' }],
    ['end', '#cropHandleLeft', -0.1, { start: 'earlier', end: 'kept' }],
    ['end', '#cropHandleRight', -0.1, { start: 'kept', end: 'kept' }], // pinned at the end by the 10 s minimum
    ['end', '#cropSelection', -0.1, { start: 'earlier', end: 'earlier' }],
  ];
  for (const [extreme, target, share, moves] of cases) {
    const name = `${target} at the ${extreme}`;
    await page.evaluate(() => window.app.showCropModal('http://127.0.0.1:1/song.wav', 'drums', window.app.audioBuffer));
    await expect(page.locator('#cropModal.show')).toBeVisible();
    const boxWidth = (await page.locator('#cropWaveform').boundingBox()).width;
    const [reach, reached] = EXTREMES[extreme];
    for (const [part, by] of reach) await drag(page, part, by * boxWidth);
    expect(await seconds(), name).toEqual(reached);
    await drag(page, target, share * boxWidth);
    const after = await seconds();
    expect({ start: compare(reached.start, after.start), end: compare(reached.end, after.end) }, name).toEqual(moves);
    if (target === '#cropSelection') expect(after.end - after.start, name).toBeCloseTo(10, 1);
    await page.click('#cropCancel');
    await expect(page.locator('#cropModal')).toHaveCount(0);
  }
});

/** A known sample of source `seed` (3: the song, 5: the drum stem, 7: the ensemble): a multiple of 1/128. */
const sampleOf = (seed, i, c) => ((((i * (c + seed)) % 255) - 127) / 128);

/** A 16-bit WAV of `seconds` at `rate` holding sampleOf(seed) in `channels` channels. */
function knownWav(seed, seconds, rate, channels) {
  const frames = seconds * rate;
  const data = Buffer.alloc(frames * channels * 2);
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < channels; c++) data.writeInt16LE(sampleOf(seed, i, c) * 32768, (i * channels + c) * 2);
  }
  return wavFile({ rate, channels, data });
}

test('proceed uploads the cut once and starts one job with its exact length: of the song, or of the drum stem for drums', async ({ page }) => {
  const RATE = 3000;
  const cases = [
    // kind, job path, the window's length label, whose samples the cut holds (seed, channels)
    ['vocals', '/api/process-vocal-separation', '11:40', 3, 2],
    // The window shows the ensemble (650 s) and the cut is taken from the song at those times.
    ['instruments', '/api/detect-instruments', '10:50', 3, 2],
    // The window shows the song and the cut is taken from the drum stem.
    ['drums', '/api/process-drum-separation', '11:40', 5, 1],
  ];
  const served = { drums: knownWav(5, 700, RATE, 1), instruments: knownWav(7, 650, RATE, 2) };
  for (const [kind, body] of Object.entries(served)) {
    await page.route(URL_OF[kind], (route) => route.fulfill({ body, contentType: 'audio/wav', headers: { 'Access-Control-Allow-Origin': '*' } }));
  }
  const refuseAll = { subJobs: { start: { drums: { status: 500 }, vocals: { status: 500 }, detection: { status: 500 } } } };
  await openStemsScreen(page, { stems: { drums: URL_OF.drums, other: URL_OF.instruments }, fields: { currentQuillationId: 'q-1' } });
  // A stereo song of 700 s whose every sample is known to the test, at the audio context's rate
  // so that stems at that rate are read sample for sample.
  await page.evaluate(({ rate, song }) => {
    window.app.audioContext = new AudioContext({ sampleRate: rate });
    const buffer = new AudioBuffer({ numberOfChannels: 2, length: 700 * rate, sampleRate: rate });
    for (let c = 0; c < 2; c++) {
      const data = buffer.getChannelData(c);
      for (let i = 0; i < data.length; i++) data[i] = (((i * (c + song)) % 255) - 127) / 128;
    }
    window.app.audioBuffer = buffer;
    const cut = window.app.cropAudioBuffer;
    window.app.cropAudioBuffer = function recordCut(source, start, end, ...options) {
      window.__lastCrop = { start, end };
      return cut.call(this, source, start, end, ...options);
    };
  }, { rate: RATE, song: 3 });

  for (const [kind, path, totalLabel, seed, channels] of cases) {
    await reset();
    await steer(refuseAll);
    await page.evaluate(({ entry, url }) => window.app[entry](url), { entry: ENTRY[kind], url: URL_OF[kind] });
    await page.click(PROCEED[kind]);
    await expect(page.locator('#cropModal.show'), kind).toBeVisible();
    await expect(page.locator('#cropTimeEnd'), kind).toHaveText(totalLabel);
    const boxWidth = (await page.locator('#cropWaveform').boundingBox()).width;
    await drag(page, '#cropSelection', 0.1 * boxWidth);
    await page.dblclick('#cropProceed');
    await expect.poll(async () => (await requests('backend')).some((r) => r.path === path), { timeout: 60_000, message: kind }).toBe(true);
    await expect(page.locator('#stem-wave-drums'), kind).toBeVisible();

    const backend = await requests('backend');
    const uploads = backend.filter((r) => r.path === '/api/get-s3-upload-url');
    const jobs = backend.filter((r) => r.path === path);
    expect([uploads.length, jobs.length], kind).toEqual([1, 1]);
    expect(uploads[0].body, kind).toEqual({ fileName: expect.stringMatching(new RegExp(`^cropped_${kind}_\\d{13}\\.wav$`)), fileType: 'audio/wav' });
    const put = (await requests('storage')).find((r) => r.method === 'PUT');
    expect(put.headers['content-type'], kind).toBe('audio/wav');

    const { start, end } = await page.evaluate(() => window.__lastCrop);
    const address = jobs[0].body.audio_url ?? jobs[0].body.drums_url;
    expect(jobs[0].body, kind).toEqual({
      [kind === 'drums' ? 'drums_url' : 'audio_url']: expect.stringContaining(`cropped_${kind}_`), quillation_id: 'q-1', cropped_duration_seconds: end - start,
    });
    const stored = (await objects('uploads')).find((o) => address.endsWith(o.key));
    const bytes = Buffer.from(await (await fetch(address)).arrayBuffer());
    expect(bytes.length, kind).toBe(stored.size);
    const first = Math.floor(start * RATE);
    const frames = Math.floor(end * RATE) - first;
    expect([bytes.readUInt16LE(22), bytes.readUInt32LE(24), bytes.readUInt32LE(40)], kind).toEqual([channels, RATE, frames * channels * 2]);
    const fileSample = (v) => (v < 0 ? v * 32768 : v * 32767) | 0;
    for (let i = 0; i < frames; i += 1) {
      for (let c = 0; c < channels; c += 1) {
        const want = fileSample(sampleOf(seed, first + i, c));
        const got = bytes.readInt16LE(44 + (i * channels + c) * 2);
        if (got !== want) throw new Error(`${kind}: frame ${i} channel ${c}: ${got} instead of ${want}`);
      }
    }
  }
});
