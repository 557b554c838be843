// Preview playback and the main waveform: seeking, play and pause, refused playback, stop,
// drawing on a high-density screen and the redraw after a resize.
import { test, expect } from './support/standin.mjs';
import { audioPayload, openIntake, pickFile, waitForDecode } from './support/songPage.mjs';

const playIcon = (page) => page.locator('#playBtn .material-icons');

async function loadSong(page, payload = audioPayload({ format: 'wav', seconds: 4 }, 'four.wav')) {
  await pickFile(page, payload);
  await waitForDecode(page);
  await page.waitForFunction(() => app.mainAudioElement?.duration > 0);
}

test.use({ deviceScaleFactor: 2 });

test.beforeEach(async ({ page }) => openIntake(page));

test('seeking while paused moves the playhead and keeps the preview paused', async ({ page }) => {
  await loadSong(page);
  const box = page.locator('.waveform-container');
  const { width } = await box.boundingBox();

  await box.click({ position: { x: width / 2, y: 20 } });
  await expect(page.locator('#currentTime')).toHaveText('0:02');
  const state = await page.evaluate(() => ({
    time: app.mainAudioElement.currentTime,
    paused: app.mainAudioElement.paused,
    playhead: parseFloat(document.getElementById('playbackPosition').style.left),
    fill: parseFloat(document.getElementById('progressFill').style.width),
  }));
  expect(state.time).toBeCloseTo(2, 1);
  expect(state.paused).toBe(true);
  expect(state.playhead).toBeCloseTo(50, 0);
  expect(state.fill).toBeCloseTo(50, 0);
  await expect(playIcon(page)).toHaveText('play_arrow');

  // Clicks reported beyond either edge are clamped to the song.
  const clamped = await page.evaluate(() => {
    const target = document.querySelector('.waveform-container');
    const rect = target.getBoundingClientRect();
    app.seekMainAudio({ currentTarget: target, clientX: rect.right + 500 });
    const end = app.mainAudioElement.currentTime;
    app.seekMainAudio({ currentTarget: target, clientX: rect.left - 500 });
    return [end, app.mainAudioElement.currentTime, app.mainAudioElement.duration];
  });
  expect(clamped[0]).toBeCloseTo(clamped[2], 3);
  expect(clamped[1]).toBe(0);

  // The next play starts from the sought point.
  await box.click({ position: { x: width * 0.75, y: 20 } });
  await page.locator('#playBtn').click();
  await expect(playIcon(page)).toHaveText('pause');
  await page.waitForFunction(() => app.mainAudioElement.currentTime > 3.05 && !app.mainAudioElement.paused);
  await page.locator('#playBtn').click();
  await expect(playIcon(page)).toHaveText('play_arrow');
  expect(await page.evaluate(() => app.mainAudioElement.paused)).toBe(true);
});

test('play to the end, stop, and a refused play put the icon back', async ({ page }) => {
  await loadSong(page, audioPayload({ format: 'wav', seconds: 0.5 }, 'short.wav'));
  await page.locator('#playBtn').click();
  await expect(playIcon(page)).toHaveText('pause');
  await expect(playIcon(page)).toHaveText('play_arrow'); // ended

  await page.locator('#playBtn').click();
  await expect(playIcon(page)).toHaveText('pause');
  await page.evaluate(() => app.stop());
  await expect(playIcon(page)).toHaveText('play_arrow');
  expect(await page.evaluate(() => [app.mainAudioElement.paused, app.mainAudioElement.currentTime, app.isPlaying]))
    .toEqual([true, 0, false]);

  await page.evaluate(() => app.resetApp());
  await pickFile(page, { name: 'unplayable.mp3', mimeType: 'audio/mpeg', buffer: Buffer.alloc(4096) });
  await waitForDecode(page);
  await expect(page.locator('#playBtn')).toBeDisabled();
  const iconAtOnce = await page.evaluate(() => {
    app.toggleMainAudio();
    return document.querySelector('#playBtn .material-icons').textContent;
  });
  expect(iconAtOnce).toBe('pause');
  await expect(playIcon(page)).toHaveText('play_arrow');
});

test('draws the main waveform at the device pixel ratio and again after a resize', async ({ page }) => {
  await page.setViewportSize({ width: 1200, height: 800 });
  await loadSong(page);
  const size = () => page.evaluate(() => {
    const canvas = document.getElementById('waveformCanvas');
    const box = canvas.parentElement.getBoundingClientRect();
    return { width: canvas.width, height: canvas.height, boxWidth: box.width, boxHeight: box.height };
  });
  const before = await size();
  expect(before.width).toBe(Math.round(before.boxWidth * 2));
  expect(before.height).toBe(Math.round(before.boxHeight * 2));

  await page.evaluate(() => {
    window.__stemDraws = [];
    app.drawStemWaveform = (...args) => window.__stemDraws.push(args);
    app.stems = { vocals: 'v.wav', bass: 'b.wav', drumless: 'd.wav', extra: 'x.wav' };
    for (const name of ['vocals', 'drumless', 'extra']) {
      const box = document.createElement('div');
      box.id = `stem-wave-${name}`;
      document.body.append(box);
    }
  });
  await page.setViewportSize({ width: 1000, height: 800 });
  await page.setViewportSize({ width: 860, height: 800 });
  await expect.poll(async () => (await size()).width).not.toBe(before.width);
  const after = await size();
  expect(after.width).toBe(Math.round(after.boxWidth * 2));
  await page.waitForTimeout(400);
  expect(await page.evaluate(() => window.__stemDraws)).toEqual([
    ['vocals', '#FF5252', 'v.wav'],
    ['drumless', '#00BCD4', 'd.wav'],
    ['extra', '#4CAF50', 'x.wav'],
  ]);
});

test('a hidden waveform is drawn once its screen shows; placeholders fill stem canvases', async ({ page }) => {
  await loadSong(page);
  await page.evaluate(() => {
    document.getElementById('audioContainer').classList.remove('active');
    const canvas = document.getElementById('waveformCanvas');
    canvas.width = 0;
    for (let i = 0; i < 5; i += 1) app.drawWaveform();
  });
  await page.waitForTimeout(100);
  expect(await page.evaluate(() => document.getElementById('waveformCanvas').width)).toBe(0);
  await page.evaluate(() => document.getElementById('audioContainer').classList.add('active'));
  await expect.poll(() => page.evaluate(() => document.getElementById('waveformCanvas').width)).toBeGreaterThan(0);

  const stem = await page.evaluate(() => {
    const box = document.createElement('div');
    box.id = 'stem-wave-drums';
    box.style.cssText = 'width: 200px; height: 55px';
    box.append(document.createElement('canvas'));
    document.body.append(box);
    app.drawPlaceholderWaveform('drums', '#2196F3');
    app.drawPlaceholderWaveform('missing', '#2196F3'); // no box: nothing happens
    const canvas = box.querySelector('canvas');
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let blue = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 2] > 200 && pixels[i] < 80 && pixels[i + 3] > 200) blue += 1;
    return { width: canvas.width, height: canvas.height, blue };
  });
  expect(stem.width).toBe(400);
  expect(stem.height).toBe(110);
  expect(stem.blue).toBeGreaterThan(1000);
});
