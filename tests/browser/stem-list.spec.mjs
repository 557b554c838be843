// The stem list against the stand-in: cards and their states, one stem playing at a time,
// seeking, the drumless mix, downloads in every format and their failure paths, and the MP3
// encoder workers that downloads share.
import { readFileSync } from 'node:fs';
import { makeAudio } from './support/audio.mjs';
import { animationsNow, openApp } from './support/page.mjs';
import { expect, test } from './support/standin.mjs';
import { dcAudio, probe, putOnCdn, separateOnStandin } from './support/stemFiles.mjs';

const FIVE = ['vocals', 'drums', 'bass', 'other', 'instrumental'];
const SONG_SECONDS = 5;
let real; // {stems, waveforms} of a song separated by the stand-in

test.beforeAll(async () => {
  real = await separateOnStandin(makeAudio({ seconds: SONG_SECONDS, tone: 'mix', name: 'song.wav' }));
});

/** The page's default audio rate, which decoding resamples every stem to. */
const defaultRate = (page) => page.evaluate(async () => {
  const context = new AudioContext();
  const rate = context.sampleRate;
  await context.close();
  return rate;
});

/** Opens the page on the stems screen and builds the list for `stems`. */
async function openStems(page, stems, fields = {}) {
  await openApp(page);
  await page.evaluate(async ({ stems, fields }) => {
    document.getElementById('dropzone').style.display = 'none';
    document.querySelector('.main').classList.add('stems-active');
    document.getElementById('stemsContainer').classList.add('active');
    Object.assign(window.app, { stems, ...fields });
    await window.app.displayStems();
  }, { stems, fields });
}

const cardNames = (page) => page.$$eval('#stemsList > .stem-item', (cards) => cards.map((c) => c.querySelector('.stem-name').textContent));
const icon = (page, selector) => page.locator(selector).locator('.material-icons').first();

test.describe('cards', () => {
  test.use({ deviceScaleFactor: 2 });

  test('available cards in order, with their parts, waveforms and addresses as given', async ({ page }) => {
    const tricky = `${real.stems.vocals}?q="><img src=x onerror="window.hacked=1">`;
    await openStems(page, { ...real.stems, vocals: tricky, '<img src=x onerror="window.hacked=1">': real.stems.bass, drumless: real.stems.bass }, { waveformData: real.waveforms });
    expect(await cardNames(page)).toEqual(['Vocals', 'Drums', 'Bass', 'Ensemble', 'Instrumental', 'Drumless']);
    expect(await page.locator('#stemsList img').count()).toBe(0);
    expect(await page.evaluate(() => window.hacked)).toBeUndefined();

    const cards = await page.$$eval('#stemsList > .stem-item', (items) => items.map((card) => {
      const play = card.querySelector('.stem-play-btn');
      const wave = card.querySelector('.stem-waveform');
      const canvas = wave.querySelector('canvas');
      const download = card.querySelector('[data-action="download"]');
      const audio = card.querySelector('audio');
      const source = audio.querySelector('source');
      const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      return {
        play: [play.className, play.dataset.stem, play.dataset.url, play.textContent],
        name: card.querySelector('.stem-name').className,
        wave: [wave.id, wave.className, wave.querySelector('.stem-progress').id, wave.querySelector('.stem-playhead').id],
        sharp: canvas.width === Math.round(wave.getBoundingClientRect().width * 2),
        drawn: pixels.some((v, i) => i % 4 === 3 && v > 0),
        download: [download.className, download.dataset.stem, download.dataset.url, download.textContent],
        formats: [...card.querySelectorAll('.format-select option')].map((o) => `${o.value}:${o.textContent}`),
        format: card.querySelector('.format-select').value,
        audio: [audio.id, audio.preload, audio.crossOrigin, source.getAttribute('src'), source.type],
      };
    }));
    const names = [...FIVE, 'drumless'];
    cards.forEach((card, i) => {
      const name = names[i];
      const url = name === 'vocals' ? tricky : name === 'drumless' ? real.stems.bass : real.stems[name];
      expect(card, name).toEqual({
        play: [`stem-btn stem-play-btn ${name}`, name, url, 'play_arrow'],
        name: `stem-name ${name}-color`,
        wave: [`stem-wave-${name}`, `stem-waveform ${name}-bg`, `stem-progress-${name}`, `stem-playhead-${name}`],
        sharp: true,
        drawn: true, // drumless has no levels here: it gets the placeholder bars
        download: [`stem-btn ${name}`, name, url, 'download'],
        formats: ['wav:WAV', 'aiff:AIFF', 'mp3:MP3'],
        format: 'wav',
        audio: [`stem-audio-${name}`, 'auto', 'anonymous', url, 'audio/mp3'],
      });
    });
  });
});

test('separation buttons offer, show kept results or no instruments, and call their entry points', async ({ page }) => {
  const kept = { kick: 'https://cdn.example/kick.wav' };
  const cases = [
    // fields, card, classes, label, icons, tooltip, expected call (null: none)
    [{ originalUploadUrl: 'https://up.example/song.wav' }, 'vocals', 'separation-btn vocals-sep', 'Separate Vocals',
      ['call_split'], 'LEAD VOCAL & BACKING VOCAL', ['showVocalSeparationConfirm', 'https://up.example/song.wav']],
    [{}, 'drums', 'separation-btn drums-sep', 'Separate Drums', ['call_split'], 'KICK, SNARE, HI-HAT, TOMS & CYMBALS',
      ['showDrumSeparationConfirm', 'drums']],
    [{}, 'other', 'separation-btn instruments-sep', 'Separate InstrumentsEnsemble', ['call_split'],
      'GUITARS, KEYS, PIANO, STRINGS & WIND', ['showInstrumentSeparationConfirm', 'other']],
    [{ savedDrumStems: kept }, 'drums', 'separation-btn drums-sep view-state', 'Separated Drums', ['arrow_forward'],
      'KICK, SNARE, HI-HAT, TOMS & CYMBALS', ['displayDrumStems', kept]],
    [{ savedVocalStems: kept }, 'vocals', 'separation-btn vocals-sep view-state', 'Separated Vocals', ['arrow_forward'],
      'LEAD VOCAL & BACKING VOCAL', ['displayVocalStems', kept]],
    [{ savedInstrumentStems: kept }, 'other', 'separation-btn instruments-sep view-state', 'Separated InstrumentsEnsemble',
      ['arrow_forward'], 'GUITARS, KEYS, PIANO, STRINGS & WIND', ['displayInstrumentStems', kept]],
    [{ noInstrumentsDetected: true }, 'other', 'separation-btn instruments-sep disabled-sep', 'No Instruments', ['block'],
      'NO INSTRUMENTS DETECTED', null],
  ];
  const entries = ['showVocalSeparationConfirm', 'showDrumSeparationConfirm', 'showInstrumentSeparationConfirm',
    'displayVocalStems', 'displayDrumStems', 'displayInstrumentStems'];
  await openStems(page, real.stems);
  for (const [fields, card, classes, label, icons, tooltip, call] of cases) {
    await page.evaluate(({ entries, fields }) => {
      window.calls = [];
      for (const name of entries) window.app[name] = (arg) => window.calls.push([name, arg]);
      Object.assign(window.app, {
        savedVocalStems: null, savedDrumStems: null, savedInstrumentStems: null, noInstrumentsDetected: false,
        originalUploadUrl: null, ...fields,
      });
      return window.app.displayStems();
    }, { entries, fields });
    const button = page.locator(`.stem-item:has(#stem-wave-${card}) .separation-btn`);
    const seen = await button.evaluate((b) => ({
      classes: b.className,
      label: [...b.querySelector('.sep-label').children].map((line) => line.textContent).join(' '),
      icons: [...b.querySelectorAll('.sep-icon-left, .sep-icon-right')].map((i) => i.textContent),
      tooltip: b.querySelector('.sep-tooltip').textContent,
      url: b.dataset.url,
    }));
    const name = JSON.stringify(fields);
    expect(seen, name).toEqual({ classes, label, icons, tooltip, url: real.stems[card] });
    await button.click({ force: true });
    const expected = call ? [[call[0], real.stems[call[1]] ?? call[1]]] : [];
    expect(await page.evaluate(() => window.calls), name).toEqual(expected);
  }

  // Without an upload address at click time, the vocals button uses the one it was built with.
  await page.evaluate(async () => {
    window.app.originalUploadUrl = 'https://up.example/first.wav';
    await window.app.displayStems();
    window.calls = [];
    window.app.showVocalSeparationConfirm = (url) => window.calls.push(url);
    window.app.originalUploadUrl = null;
  });
  await page.locator('.vocals-sep').click();
  expect(await page.evaluate(() => window.calls)).toEqual(['https://up.example/first.wav']);
});

test('a stem map without bass shows bass as not available and mixes no drumless stem', async ({ page }) => {
  const { bass, ...stems } = real.stems;
  await openStems(page, stems, { waveformData: real.waveforms });
  expect(await page.evaluate(() => window.app.generateDrumlessStem())).toBeNull();
  expect(await cardNames(page)).toEqual(['Vocals', 'Drums', 'Bass (Not Available)', 'Ensemble', 'Instrumental']);
  const card = await page.locator('.stem-item:has(#stem-wave-bass)').evaluate((c) => ({
    play: c.querySelector('.stem-play-btn').disabled,
    download: c.querySelector('[data-action="download"]').disabled,
    select: c.querySelector('.format-select').disabled,
    formats: [...c.querySelectorAll('option')].map((o) => o.textContent),
    note: c.querySelector('.stem-waveform').textContent,
    extras: c.querySelectorAll('audio, canvas, .separation-btn').length,
  }));
  expect(card).toEqual({ play: true, download: true, select: true, formats: ['WAV', 'MP3', 'AIFF'], note: 'Stem not found in server response', extras: 0 });
  await page.locator('.stem-play-btn[data-stem="drums"]').click();
  await expect.poll(() => page.evaluate(() => !document.getElementById('stem-audio-drums').paused)).toBe(true);
});

test('one stem plays at a time; pausing keeps its place; starting one stops the preview', async ({ page }) => {
  await openStems(page, real.stems, { waveformData: real.waveforms });
  await page.evaluate(() => {
    window.stops = 0;
    const stop = window.app.stop.bind(window.app);
    window.app.stop = () => { window.stops += 1; stop(); };
  });
  const state = (name) => page.evaluate((name) => {
    const audio = document.getElementById(`stem-audio-${name}`);
    return {
      playing: !audio.paused,
      at: audio.currentTime,
      icon: document.querySelector(`.stem-play-btn[data-stem="${name}"] .material-icons`).textContent,
      playhead: document.getElementById(`stem-playhead-${name}`).classList.contains('active'),
      progress: parseFloat(document.getElementById(`stem-progress-${name}`).style.width || '0'),
    };
  }, name);

  await page.locator('.stem-play-btn[data-stem="vocals"]').click();
  await expect.poll(async () => (await state('vocals')).progress).toBeGreaterThan(0);
  expect(await state('vocals')).toMatchObject({ playing: true, icon: 'pause', playhead: true });

  await page.locator('.stem-play-btn[data-stem="drums"]').click();
  await expect.poll(async () => (await state('drums')).icon).toBe('pause');
  expect(await state('vocals')).toEqual({ playing: false, at: 0, icon: 'play_arrow', playhead: false, progress: 0 });
  expect(await page.evaluate(() => window.stops)).toBe(2);

  await expect.poll(async () => (await state('drums')).progress).toBeGreaterThan(5);
  await page.locator('.stem-play-btn[data-stem="drums"]').click();
  const paused = await state('drums');
  expect(paused).toMatchObject({ playing: false, icon: 'play_arrow', playhead: false });
  await page.waitForTimeout(200);
  expect((await state('drums')).progress).toBe(paused.progress);

  await page.locator('.stem-play-btn[data-stem="drums"]').click();
  await expect.poll(async () => (await state('drums')).playing).toBe(true);
  expect((await state('drums')).at).toBeGreaterThanOrEqual(paused.at);
});

test('the background preload never stops a playing stem; a paused one takes its local copy in place', async ({ page }) => {
  await openStems(page, real.stems, { waveformData: real.waveforms });
  const vocals = () => page.evaluate(() => {
    const audio = document.getElementById('stem-audio-vocals');
    return {
      playing: !audio.paused, local: audio.currentSrc.startsWith('blob:'), at: audio.currentTime,
      icon: document.querySelector('.stem-play-btn[data-stem="vocals"] .material-icons').textContent,
    };
  });
  const preload = () => page.evaluate(() => window.app.preloadStemsInBackground());

  await page.locator('.stem-play-btn[data-stem="vocals"]').click();
  await expect.poll(async () => (await vocals()).at).toBeGreaterThan(0.2);
  await preload();
  await page.waitForTimeout(300);
  const playing = await vocals();
  expect(playing).toMatchObject({ playing: true, local: false, icon: 'pause' });
  await expect.poll(async () => (await vocals()).at).toBeGreaterThan(playing.at);
  expect(await page.evaluate(() => document.getElementById('stem-audio-drums').currentSrc)).toMatch(/^blob:/);

  await page.locator('.stem-play-btn[data-stem="vocals"]').click();
  const paused = await vocals();
  expect(paused).toMatchObject({ playing: false, icon: 'play_arrow' });
  await preload();
  await expect.poll(async () => (await vocals()).local).toBe(true);
  expect(await vocals()).toMatchObject({ playing: false, icon: 'play_arrow', at: paused.at });
  await page.locator('.stem-play-btn[data-stem="vocals"]').click();
  await expect.poll(async () => (await vocals()).icon).toBe('pause');
  expect((await vocals()).at).toBeGreaterThanOrEqual(paused.at);
});

test('a click on a paused stem\'s waveform starts it there, also when it switches to its local copy', async ({ page }) => {
  await openStems(page, real.stems, { waveformData: real.waveforms });
  await page.waitForFunction(() => document.getElementById('stem-audio-bass').duration > 0);
  // The background fetch's local copy: the first start switches to it and keeps the point.
  await page.evaluate(async (url) => {
    const blob = await (await fetch(url)).blob();
    window.app.stemBlobUrls = { bass: URL.createObjectURL(blob) };
  }, real.stems.bass);
  const box = await page.locator('#stem-wave-bass').boundingBox();
  await page.mouse.click(box.x + box.width / 4, box.y + box.height / 2);
  const seen = await page.evaluate(() => {
    const audio = document.getElementById('stem-audio-bass');
    return { src: audio.src.startsWith('blob:'), at: audio.currentTime, left: document.getElementById('stem-playhead-bass').style.left };
  });
  expect(seen.src).toBe(true);
  expect(seen.at).toBeGreaterThanOrEqual(0.45);
  expect(parseFloat(seen.left)).toBeCloseTo(25, 0);
  await expect.poll(() => page.evaluate(() => !document.getElementById('stem-audio-bass').paused)).toBe(true);
});

test('the drumless mix sums vocals, bass and ensemble and scales a clipping sum to 0.95', async ({ page }) => {
  const cases = [
    // each source: [level, channels, seconds, codec]; expected 16-bit samples a quarter and three quarters in
    { name: 'mono bass ends early', vocals: [0.25, 2, 1], bass: [0.25, 1, 0.5], other: [0.25, 2, 1], early: 24575, late: 16383 },
    { name: 'no source as long and wide as the mix', vocals: [0.25, 1, 1], bass: [0.25, 2, 0.5], other: [0.25, 2, 0.5], early: 24575, late: 8191 },
    { name: 'peak of 2', vocals: [0.5, 2, 1], bass: [0.75, 2, 1], other: [0.75, 2, 1], early: 31128, late: 31128 },
    // a 32-bit float ensemble goes to the platform decoder; the others are read from their files
    { name: 'float ensemble', vocals: [0.25, 2, 1], bass: [0.25, 1, 0.5], other: [0.25, 2, 1, 'pcm_f32le'], early: 24575, late: 16383 },
  ];
  await page.goto('/');
  const rate = await defaultRate(page); // fixtures at the decoding rate: no resampling ripple
  for (const c of cases) {
    const stems = { drums: real.stems.drums };
    for (const name of ['vocals', 'bass', 'other']) {
      const [level, channels, seconds, codec] = c[name];
      stems[name] = await putOnCdn(dcAudio({ level, channels, seconds, rate, codec }));
    }
    await openStems(page, stems);
    const mix = await page.evaluate(async () => {
      const app = window.app;
      const url = await app.generateDrumlessStem();
      const view = new DataView(await (await fetch(url)).arrayBuffer());
      const frames = view.getUint32(40, true) / 4;
      const at = (f) => [view.getInt16(44 + f * 4, true), view.getInt16(46 + f * 4, true)];
      app.stems.drumless = url;
      await app.displayStems();
      return {
        header: [view.getUint16(22, true), view.getUint32(24, true), frames],
        early: at(Math.floor(frames / 4)),
        late: at(Math.floor((frames * 3) / 4)),
        levels: app.waveformData.drumless,
        cards: document.querySelectorAll('#stemsList > .stem-item').length,
      };
    });
    expect(mix.header, c.name).toEqual([2, rate, rate]);
    expect(mix.early, c.name).toEqual([c.early, c.early]);
    expect(mix.late, c.name).toEqual([c.late, c.late]);
    expect(mix.levels.length, c.name).toBe(200);
    expect(Math.max(...mix.levels), c.name).toBe(1);
    expect(mix.levels[150], c.name).toBeCloseTo(c.late / c.early, 3);
    expect(mix.cards, c.name).toBe(6);
  }
});

test.describe('downloads', () => {
  test('each format downloads under the stem\'s file name and decodes', async ({ page }) => {
    test.slow(); // four decodes and encodes, two of them MP3
    await openStems(page, real.stems, { waveformData: real.waveforms });
    await page.evaluate(async () => {
      window.app.stems.drumless = await window.app.generateDrumlessStem();
      await window.app.displayStems();
    });
    const rate = await defaultRate(page);
    const cases = [
      // stem, format chosen (null: no entry), file name, codec
      ['other', 'mp3', 'ensemble_stem.mp3', 'mp3'],
      ['drumless', 'aiff', 'drumless_stem.aiff', 'pcm_s16be'],
      ['vocals', 'wav', 'vocals_stem.wav', 'pcm_s16le'],
      ['bass', null, 'bass_stem.mp3', 'mp3'],
    ];
    for (const [stem, format, fileName, codec] of cases) {
      if (format) await page.locator(`.format-select[data-stem="${stem}"]`).selectOption(format);
      else await page.evaluate((stem) => delete window.app.stemFormats[stem], stem);
      const button = page.locator(`[data-action="download"][data-stem="${stem}"]`);
      const [download] = await Promise.all([page.waitForEvent('download'), button.click()]);
      expect(download.suggestedFilename()).toBe(fileName);
      const file = probe(await download.path());
      expect(file, fileName).toMatchObject({ codec, channels: 2, rate });
      expect(file.seconds, fileName).toBeGreaterThanOrEqual(SONG_SECONDS - 0.01);
      expect(file.seconds, fileName).toBeLessThan(SONG_SECONDS + 0.1);
      if (codec === 'mp3') expect(file.bitRate, fileName).toBe(320000);
      await expect(button).toBeEnabled();
      await expect(icon(page, `[data-action="download"][data-stem="${stem}"]`)).toHaveText('download');
    }
  });

  test('at rest the stems screen animates only composited properties; every animation holds still while a stem is converted', async ({ page }) => {
    await openStems(page, real.stems);
    const playStates = () => page.evaluate(() => [...new Set(document.getAnimations().map((a) => a.playState))].sort());
    expect(await playStates()).toEqual(['running']);
    for (const { name, properties } of await animationsNow(page)) {
      expect(properties.every((p) => p === 'opacity' || p === 'transform'), `${name}: ${properties}`).toBe(true);
    }
    // The MP3 conversion first waits for the page's lamejs: the test holds it there.
    await page.evaluate(() => {
      const loaded = window.quillVendorScripts.lamejs;
      window.quillVendorScripts.lamejs = new Promise((resolve) => { window.releaseLame = () => resolve(loaded); });
    });
    await page.locator('.format-select[data-stem="vocals"]').selectOption('mp3');
    const button = page.locator('[data-action="download"][data-stem="vocals"]');
    const saved = page.waitForEvent('download');
    await button.click();
    await expect.poll(playStates).toEqual(['paused']);
    await page.evaluate(() => window.releaseLame());
    expect((await saved).suggestedFilename()).toBe('vocals_stem.mp3');
    await expect(button).toBeEnabled();
    expect(await playStates()).toEqual(['running']);
  });

  test('rebuilding the list sets every format back to WAV', async ({ page }) => {
    await openStems(page, real.stems);
    await page.locator('.format-select[data-stem="vocals"]').selectOption('mp3');
    await page.locator('.format-select[data-stem="drums"]').selectOption('aiff');
    expect(await page.evaluate(() => window.app.stemFormats.vocals)).toBe('mp3');
    await page.evaluate(() => window.app.displayStems());
    expect(await page.$$eval('.format-select', (s) => s.map((x) => x.value))).toEqual(FIVE.map(() => 'wav'));
    expect(await page.evaluate(() => window.app.stemFormats)).toEqual(Object.fromEntries([...FIVE, 'drumless'].map((n) => [n, 'wav'])));
    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('[data-action="download"][data-stem="vocals"]').click()]);
    expect(download.suggestedFilename()).toBe('vocals_stem.wav');
  });

  test('without the MP3 encoder an MP3 download is a WAV file with a .wav name', async ({ page }) => {
    await page.route('**/vendor/lame.min.js', (route) => route.abort());
    await openStems(page, real.stems);
    await page.locator('.format-select[data-stem="drums"]').selectOption('mp3');
    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('[data-action="download"][data-stem="drums"]').click()]);
    expect(download.suggestedFilename()).toBe('drums_stem.wav');
    expect(probe(await download.path()).codec).toBe('pcm_s16le');
  });

  test('a stem that cannot be fetched is not cached, saves nothing and gets its button back', async ({ page }) => {
    const missing = real.stems.vocals.replace(/[^/]+$/, 'missing.wav');
    await openStems(page, { ...real.stems, vocals: missing });
    await page.waitForFunction(() => Object.keys(window.app.stemCache).length === 4);
    expect(await page.evaluate(() => Object.keys(window.app.stemCache).sort())).toEqual(['bass', 'drums', 'instrumental', 'other']);

    const downloads = [];
    page.on('download', (d) => downloads.push(d));
    const errors = [];
    page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
    const button = page.locator('[data-action="download"][data-stem="vocals"]');
    await button.click();
    await expect.poll(() => errors.some((e) => e.startsWith('Error downloading vocals'))).toBe(true);
    await expect(button).toBeEnabled();
    await expect(icon(page, '[data-action="download"][data-stem="vocals"]')).toHaveText('download');
    await page.waitForTimeout(300);
    expect(downloads).toEqual([]);
  });

  test('a cache batch started for one list never fills the cache of the next', async ({ page }) => {
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route(real.stems.drums, async (route) => {
      await held;
      await route.continue();
    });
    await openStems(page, real.stems);
    const { drums, ...withoutDrums } = real.stems;
    await page.evaluate((stems) => {
      window.app.stems = stems;
      return window.app.displayStems();
    }, withoutDrums);
    await page.waitForFunction(() => Object.keys(window.app.stemCache).length === 4);
    release();
    await page.waitForTimeout(500);
    expect(await page.evaluate(() => Object.keys(window.app.stemCache).sort())).toEqual(['bass', 'instrumental', 'other', 'vocals']);
  });

  test('decoding contexts are closed, also on failure; the link address outlives the download\'s start', async ({ page }) => {
    await page.addInitScript(() => {
      window.contexts = { made: 0, closed: 0 };
      const Original = window.AudioContext;
      window.AudioContext = class extends Original {
        constructor(...args) {
          super(...args);
          window.contexts.made += 1;
        }

        close() {
          window.contexts.closed += 1;
          return super.close();
        }
      };
      window.revoked = [];
      const revoke = URL.revokeObjectURL;
      URL.revokeObjectURL = (url) => { window.revoked.push(url); revoke(url); };
    });
    await page.clock.install();
    const broken = await putOnCdn(makeAudio({ seconds: 1, name: 'broken.wav' }));
    const text = await putOnCdn({ ...dcAudio({ level: 0 }), path: new URL(import.meta.url).pathname, name: 'not-audio.wav' });
    await openStems(page, { ...real.stems, bass: text, other: broken });

    await page.locator('[data-action="download"][data-stem="bass"]').click(); // undecodable
    await expect(page.locator('[data-action="download"][data-stem="bass"]')).toBeEnabled();
    expect(await page.evaluate(() => window.app.generateDrumlessStem())).toBeNull(); // bass undecodable
    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('[data-action="download"][data-stem="vocals"]').click()]);
    expect(download.suggestedFilename()).toBe('vocals_stem.wav');
    expect(await page.evaluate(() => window.contexts)).toEqual({ made: 3, closed: 3 });

    expect(await page.evaluate(() => window.revoked.length)).toBe(0);
    await page.clock.fastForward(120_000);
    expect(await page.evaluate(() => window.revoked.length)).toBe(1);
  });
});

test.describe('MP3 encoder workers', () => {
  // Counts the page's workers; `spoilNext` hands the next job to a worker without its samples, so
  // that worker answers an error. Three cores give a pool of two workers, so downloads queue.
  test.beforeEach(async ({ page }) => {
    await page.addInitScript(() => {
      const workers = window.mp3Workers = { made: 0, ended: 0, spoilNext: false };
      Object.defineProperty(Navigator.prototype, 'hardwareConcurrency', { get: () => 3 });
      window.Worker = class extends window.Worker {
        constructor(...args) {
          super(...args);
          workers.made += 1;
        }

        postMessage(message, transfer) {
          const spoil = workers.spoilNext;
          workers.spoilNext = false;
          super.postMessage(spoil ? { ...message, file: null, channels: null } : message, transfer);
        }

        terminate() {
          workers.ended += 1;
          super.terminate();
        }
      };
    });
    await openStems(page, real.stems);
    for (const stem of FIVE) await page.locator(`.format-select[data-stem="${stem}"]`).selectOption('mp3');
  });

  const workers = (page) => page.evaluate(() => ({ ...window.mp3Workers }));

  /** Clicks the download buttons of `stems` at once; answers each stem's saved MP3 bytes. */
  async function downloadMp3s(page, stems) {
    const saved = [];
    const take = (download) => saved.push(download);
    page.on('download', take);
    for (const stem of stems) await page.locator(`[data-action="download"][data-stem="${stem}"]`).click();
    await expect.poll(() => saved.length).toBe(stems.length);
    page.off('download', take);
    for (const stem of stems) await expect(page.locator(`[data-action="download"][data-stem="${stem}"]`)).toBeEnabled();
    const files = {};
    for (const download of saved) files[download.suggestedFilename()] = readFileSync(await download.path());
    return Object.fromEntries(stems.map((stem) => [stem, files[`${stem}_stem.mp3`]]));
  }

  test('later downloads, of any stem, reuse the first one\'s workers and give the same bytes', async ({ page }) => {
    const first = await downloadMp3s(page, ['vocals']);
    expect(first.vocals.length).toBeGreaterThan(SONG_SECONDS * 38000);
    expect(await workers(page)).toEqual({ made: 2, ended: 0, spoilNext: false });
    const again = await downloadMp3s(page, ['vocals']);
    await downloadMp3s(page, ['drums']);
    expect(await workers(page)).toEqual({ made: 2, ended: 0, spoilNext: false });
    expect(again.vocals.equals(first.vocals)).toBe(true);
    // The very bytes of the planned segments encoded one after another on the page.
    const onPage = await page.evaluate(async () => {
      const { encodeMp3Segment, planMp3Segments } = await import('/src/audio/mp3Encoder.js');
      const { decodeStem } = await import('/src/audio/stemDecoder.js');
      const context = new AudioContext();
      const buffer = await decodeStem(context, window.app.stemCache.vocals);
      await context.close();
      const parts = planMp3Segments(buffer.length, 2).map(({ from, to, keepFrom, keepCount }) => encodeMp3Segment(window.lamejs,
        [0, 1].map((c) => buffer.getChannelData(c).subarray(from, to)), buffer.sampleRate, keepFrom, keepCount));
      return [...new Uint8Array(await new Blob(parts).arrayBuffer())];
    });
    expect(Buffer.from(onPage).equals(first.vocals)).toBe(true);
  });

  test('downloads at once queue on the workers and each gets its own stem\'s file', async ({ page }) => {
    const stems = ['vocals', 'drums', 'bass'];
    const alone = {};
    for (const stem of stems) Object.assign(alone, await downloadMp3s(page, [stem]));
    const together = await downloadMp3s(page, stems);
    for (const stem of stems) expect(together[stem].equals(alone[stem]), stem).toBe(true);
    expect(new Set(stems.map((stem) => alone[stem].toString('base64'))).size).toBe(3);
    expect(await workers(page)).toEqual({ made: 2, ended: 0, spoilNext: false });
  });

  test('a worker that fails is ended and replaced; the download still saves the right file', async ({ page }) => {
    const first = await downloadMp3s(page, ['vocals']);
    await page.evaluate(() => { window.mp3Workers.spoilNext = true; });
    const failed = await downloadMp3s(page, ['vocals']);
    expect(failed.vocals.equals(first.vocals)).toBe(true);
    expect(await workers(page)).toEqual({ made: 3, ended: 1, spoilNext: false });
    const after = await downloadMp3s(page, ['vocals']);
    expect(after.vocals.equals(first.vocals)).toBe(true);
    expect(await workers(page)).toEqual({ made: 3, ended: 1, spoilNext: false });
  });

  test('the workers end with the page', async ({ page }) => {
    await downloadMp3s(page, ['vocals']);
    await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide')));
    expect(await workers(page)).toEqual({ made: 2, ended: 2, spoilNext: false });
    await downloadMp3s(page, ['vocals']);
    expect(await workers(page)).toEqual({ made: 4, ended: 2, spoilNext: false });
  });
});
