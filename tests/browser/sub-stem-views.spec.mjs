// The sub-stem result views: output names to cards, levels against the test's own computation,
// kept results reopened without fetching, downloads, and names and addresses kept as text.
import { expect, requests, test } from './support/standin.mjs';
import { dcAudio, decodePcm, putOnCdn } from './support/stemFiles.mjs';
import { makeAudio } from './support/audio.mjs';
import { openStemsScreen } from './support/subSeparation.mjs';

let tone; // a 1 s 44.1 kHz song: its levels are checked
let tiny; // about 500 samples: one level per sample
let tinySamples;
let silent;
let files;

test.beforeAll(async () => {
  const song = makeAudio({ seconds: 1, tone: 'mix', rate: 44100, channels: 2, name: 'views-tone.wav' });
  tone = { path: song.path, url: await putOnCdn(song) };
  const short = dcAudio({ level: 0.25, seconds: 500 / 44100, channels: 1 });
  tiny = await putOnCdn(short);
  tinySamples = decodePcm(short.path).length;
  silent = await putOnCdn(dcAudio({ level: 0, seconds: 0.5, channels: 1 }));
  files = [tone.url, tiny, silent];
});

/** Opens a view of `kind` for `outputs` and waits until it shows (after its 300 ms). */
async function openView(page, kind, outputs) {
  await page.evaluate(async ({ kind, outputs }) => {
    const open = { drums: 'displayDrumStems', vocals: 'displayVocalStems', instruments: 'displayInstrumentStems' }[kind];
    await window.app[open](outputs);
  }, { kind, outputs });
}

const cardsOf = (page) => page.$$eval('#stemsList .stem-item', (cards) => cards.map((card) => ({
  name: card.querySelector('.stem-name').textContent,
  audio: card.querySelector('audio').id,
  src: card.querySelector('audio').getAttribute('src'),
})));

test('output names map to cards in display order, the later alias winning', async ({ page }) => {
  const [a, b, c] = files;
  const cases = [
    // kind, outputs, cards [name, audio id, address], kept level keys
    ['drums', { 'Kick Drum': a, ' SNARE ': b, Crash: c }, [['Kick', 'drum-audio-kick', a], ['Snare', 'drum-audio-snare', b],
      ['Cymbals', 'drum-audio-cymbals', c]], ['cymbals', 'kick', 'snare']],
    ['drums', { crash: a, ride: b }, [['Cymbals', 'drum-audio-cymbals', b]], ['cymbals']],
    ['drums', { percussion: a, toms: c }, [['Toms', 'drum-audio-toms', c]], ['percussion', 'toms']],
    ['drums', undefined, [], []],
    ['vocals', { harmonies: b, main: a }, [['Lead Vocal', 'vocal-audio-lead_vocals', a], ['Backing Vocal', 'vocal-audio-backing_vocals', b]],
      ['backing_vocals', 'lead_vocals']],
    ['instruments', { piano: a, banjo: b, guitars: c }, [['Guitars', 'instrument-audio-guitars', c], ['Piano', 'instrument-audio-piano', a]],
      ['banjo', 'guitars', 'piano']],
    ['instruments', {}, [], []],
  ];
  await openStemsScreen(page, { stems: { drums: a, other: a, vocals: a } });
  for (const [kind, outputs, cards, keys] of cases) {
    const name = `${kind} ${JSON.stringify(outputs)}`;
    await page.evaluate(() => Object.assign(window.app, { drumWaveformData: null, vocalWaveformData: null, instrumentWaveformData: null }));
    await openView(page, kind, outputs);
    expect((await cardsOf(page)).map((card) => [card.name, card.audio, card.src]), name).toEqual(cards);
    const view = await page.evaluate((kind) => {
      const cache = { drums: 'drumWaveformData', vocals: 'vocalWaveformData', instruments: 'instrumentWaveformData' }[kind];
      const kept = { drums: 'savedDrumStems', vocals: 'savedVocalStems', instruments: 'savedInstrumentStems' }[kind];
      return {
        back: document.querySelector('#stemsList .back-to-stems-btn').textContent,
        levels: Object.keys(window.app[cache]).sort(),
        kept: window.app[kept],
        screen: document.getElementById('stemsContainer').classList.contains('active')
          && getComputedStyle(document.getElementById('backToAppContainer')).display === 'none',
      };
    }, kind);
    expect(view, name).toEqual({ back: 'arrow_backBack to Main Stems', levels: keys, kept: outputs ?? {}, screen: true });
  }
  // An empty instrument result is kept: the ensemble button reopens it.
  await page.click('#stemsList .back-to-stems-btn');
  await expect(page.locator('.instruments-sep')).toHaveClass(/view-state/);
  await page.click('.instruments-sep');
  await expect(page.locator('#stemsList .sub-stems-title')).toHaveText('Isolated Instruments');
});

test('levels match the test\'s computation; reopening a kept result fetches nothing', async ({ page }) => {
  await openStemsScreen(page, { stems: { drums: tone.url, other: tone.url, vocals: tone.url } });
  await page.evaluate(() => { window.app.audioContext = new AudioContext({ sampleRate: 44100 }); });
  await openView(page, 'drums', { kick: tone.url, snare: tiny, hihat: silent });
  const levels = await page.evaluate(() => window.app.drumWaveformData);

  const pcm = decodePcm(tone.path);
  const left = Float64Array.from({ length: pcm.length / 2 }, (_, i) => pcm[2 * i] / 32768);
  const block = Math.floor(left.length / 800);
  const means = Array.from({ length: 800 }, (_, i) => left.slice(i * block, (i + 1) * block).reduce((sum, v) => sum + Math.abs(v), 0) / block);
  const peak = Math.max(...means, 0.01);
  expect(levels.kick).toHaveLength(800);
  // The page sums 32-bit samples: agreement to four places.
  levels.kick.forEach((level, i) => expect(level).toBeCloseTo(means[i] / peak, 4));
  expect(tinySamples).toBeLessThan(800);
  expect(levels.snare).toEqual(Array(tinySamples).fill(1));
  expect(levels.hihat).toEqual(Array(800).fill(0));

  await page.click('#stemsList .back-to-stems-btn');
  const before = (await requests('cdn')).length;
  await page.click('.drums-sep');
  await expect(page.locator('#stemsList .sub-stems-title')).toHaveText('DRUM STEMS');
  // The cards' audio elements load their sources; the levels fetch nothing more.
  const fetched = (await requests('cdn')).slice(before).filter((r) => !r.headers.range && r.headers['sec-fetch-dest'] !== 'audio');
  expect(fetched).toEqual([]);
  const drawn = await page.$eval('#drum-wave-kick canvas', (canvas) => canvas.getContext('2d')
    .getImageData(0, 0, canvas.width, canvas.height).data.some((v, i) => i % 4 === 3 && v > 0));
  expect(drawn).toBe(true);
});

test('downloads save the fetched bytes as <key>_stem.wav; an error answer saves nothing', async ({ page }) => {
  await openStemsScreen(page, { stems: { drums: tone.url } });
  const missing = `${tone.url}-missing`;
  await openView(page, 'vocals', { lead: tone.url, backing: missing });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('.vocal-download[data-stem="lead_vocals"]')]);
  expect(download.suggestedFilename()).toBe('lead_vocals_stem.wav');
  const saved = await download.path();
  const { readFileSync } = await import('node:fs');
  expect(readFileSync(saved).equals(readFileSync(tone.path))).toBe(true);

  let more = 0;
  page.on('download', () => { more += 1; });
  await page.click('.vocal-download[data-stem="backing_vocals"]');
  const button = page.locator('.vocal-download[data-stem="backing_vocals"]');
  await expect(button).toBeEnabled();
  await expect(button).toHaveText('download');
  await page.waitForTimeout(500);
  expect(more).toBe(0);
});

test('names and addresses with markup stay text; a seek before the length is known changes nothing', async ({ page }) => {
  const tricky = `${tone.url}?a="><img src=x onerror="window.hacked=1">`;
  await openStemsScreen(page, { stems: { drums: tone.url } });
  await openView(page, 'drums', { kick: tricky, '<img src=x onerror="window.hacked=1">': tone.url, snare: 'http://127.0.0.1:1/none.wav' });
  expect(await page.locator('#stemsList img').count()).toBe(0);
  expect(await page.evaluate(() => window.hacked)).toBeUndefined();
  expect(await page.getAttribute('.drum-download[data-stem="kick"]', 'data-url')).toBe(tricky);
  await page.click('#drum-wave-snare', { position: { x: 40, y: 10 } });
  expect(await page.evaluate(() => document.getElementById('drum-audio-snare').currentTime)).toBe(0);
});
