// The processing display on the page: progress that never moves backwards, the theme per
// quality, and instances that share the processing canvas without disturbing each other.
import { setPageHidden } from './support/page.mjs';
import { expect, test } from './support/standin.mjs';

test.beforeEach(async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.clock.install();
  await page.goto('/');
  await page.waitForFunction(() => window.app);
  await page.evaluate(async () => {
    const { PsychedelicWaveform } = await import('/src/visualization/psychedelicWaveform.js');
    const song = new AudioBuffer({ length: 44100, sampleRate: 44100, numberOfChannels: 1 });
    song.getChannelData(0).forEach((_, i, data) => { data[i] = Math.sin(i / 10) * 0.5; });
    window.testViz = (selector) => new PsychedelicWaveform(document.getElementById('psychedelicCanvas'), song, selector);
    window.testSong = song;
  });
});

test('the shown progress never moves backwards; the stage always follows the last call', async ({ page }) => {
  const seen = await page.evaluate(() => {
    const viz = window.testViz(false);
    viz.startProcessing();
    const calls = [[20, 'encoder'], [50, 'decoder'], [30, 'vocals'], [Number.NaN, 'drums'], [0, 'bass'], [150, 'finalizing']];
    const trace = calls.map(([progress, stage]) => {
      viz.updateProgress(progress, stage);
      return [viz.progress, viz.currentStage];
    });
    viz.stopProcessing();
    trace.push([viz.progress, viz.currentStage, viz.isProcessing]);
    viz.destroy();
    return trace;
  });
  expect(seen).toEqual([
    [20, 'encoder'], [50, 'decoder'], [50, 'vocals'], [50, 'drums'], [50, 'bass'], [100, 'finalizing'],
    [100, 'complete', false],
  ]);
});

test('the quality choice sets the run display theme and the studio class', async ({ page }) => {
  for (const [quality, theme, studioClass] of [['studio', 'studio', true], ['high', 'default', false]]) {
    const shown = await page.evaluate((value) => {
      document.querySelector(`input[name="quality"][value="${value}"]`).checked = true;
      window.app.audioBuffer = window.testSong;
      const studio = window.app.shouldUseStudioTheme();
      window.app.initializePsychedelicViz(studio);
      const viz = window.app.psychedelicViz;
      return { theme: viz.theme.name, headline: viz.theme.headline, tips: viz.theme.showTips, studio, processing: viz.isProcessing };
    }, quality);
    expect(shown, quality).toEqual({ theme, headline: 'QUILLATING YOUR AUDIO', tips: true, studio: studioClass, processing: true });
  }
});

test("an old display's stop timer, resize listener and watchdog leave the current one alone", async ({ page }) => {
  await page.evaluate(() => {
    window.first = window.testViz(false);
    window.first.startProcessing();
    window.first.stopProcessing(); // its 2000 ms timer would put the canvas behind the page
    window.first.destroy();
    window.second = window.testViz('drums');
    window.second.startProcessing();
    // A display replaced without being destroyed must not touch the canvas either.
    window.third = window.testViz('vocals');
    window.third.startProcessing();
    window.second.stopProcessing();
  });
  await page.clock.fastForward(2500);
  const afterStops = await page.evaluate(() => ({
    zIndex: document.getElementById('psychedelicCanvas').style.zIndex,
    covering: document.getElementById('psychedelicCanvas').classList.contains('covering'),
    thirdRunning: !!window.third.animationId && window.third.isProcessing,
    firstTimer: window.first.stopTimer,
  }));
  expect(afterStops).toEqual({ zIndex: '1000', covering: true, thirdRunning: true, firstTimer: null });

  await page.setViewportSize({ width: 700, height: 500 });
  await page.waitForFunction(() => window.third.isMobile);
  const afterResize = await page.evaluate(() => {
    const canvas = document.getElementById('psychedelicCanvas');
    return { firstCompact: window.first.isMobile, width: canvas.width, cssWidth: canvas.style.width, height: canvas.height };
  });
  expect(afterResize).toEqual({ firstCompact: false, width: 700, cssWidth: '700px', height: 500 });

  // A frame loop that lost its request is picked up by the watchdog within 500 ms.
  await page.evaluate(() => {
    cancelAnimationFrame(window.third.animationId);
    window.third.animationId = null;
  });
  await page.clock.fastForward(600);
  expect(await page.evaluate(() => !!window.third.animationId)).toBe(true);

  await page.evaluate(() => window.third.destroy());
  await page.clock.fastForward(1000);
  const ended = await page.evaluate(() => ({
    zIndex: document.getElementById('psychedelicCanvas').style.zIndex,
    covering: document.getElementById('psychedelicCanvas').classList.contains('covering'),
    animationId: window.third.animationId,
    watchdog: window.third.watchdog,
  }));
  expect(ended).toEqual({ zIndex: '-1', covering: false, animationId: null, watchdog: null });
});

test('a hidden window draws no frames and holds the watchdog until shown; for less motion the display is redrawn still', async ({ page }) => {
  const seen = () => page.evaluate(() => ({ frames: window.drawnFrames, time: window.viz.time, watchdog: !!window.viz.watchdog }));
  const start = () => page.evaluate(() => {
    window.viz = window.testViz(false);
    window.drawnFrames = 0;
    const draw = window.viz.drawFrame.bind(window.viz);
    window.viz.drawFrame = (...args) => { window.drawnFrames += 1; draw(...args); };
    window.viz.startProcessing();
  });
  await start();
  await page.clock.runFor(1000);
  await setPageHidden(page, true);
  const hidden = await seen();
  expect(hidden.frames).toBeGreaterThan(30);
  await page.clock.runFor(3000);
  expect(await seen()).toEqual({ ...hidden, watchdog: false });
  await setPageHidden(page, false);
  await page.clock.runFor(1000);
  const again = await seen();
  expect(again.frames - hidden.frames).toBeGreaterThan(30);
  expect(again.watchdog).toBe(true);
  await page.evaluate(() => window.viz.destroy());

  // Less motion: the clock and the effects hold; the watchdog redraws twice a second and the tips go on.
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await start();
  await page.clock.runFor(2000);
  const still = await page.evaluate(() => ({
    frames: window.drawnFrames,
    time: window.viz.time,
    effects: Object.values(window.viz.effects).reduce((n, list) => n + list.length, 0),
    tipsMoved: window.viz.tips.initialDelay < 10,
  }));
  expect(still.frames).toBeGreaterThanOrEqual(4);
  expect(still.frames).toBeLessThanOrEqual(6);
  expect({ ...still, frames: 0 }).toEqual({ frames: 0, time: 0, effects: 0, tipsMoved: true });
  await page.evaluate(() => window.viz.destroy());
});

test('a frame draws the text block only while processing, and a tip only in the full frame of a theme with tips', async ({ page }) => {
  const cases = [
    { theme: false, width: 1280, processing: true, texts: ['50%', 'QUILLATING YOUR AUDIO', 'SOURCE SEPARATION ALGORITHM', 'Pro Tip:'] },
    { theme: 'drums', width: 1280, processing: true, texts: ['50%', 'QUILLATING YOUR DRUMS', 'SOURCE SEPARATION ALGORITHM'] },
    { theme: 'studio', width: 700, processing: true, texts: ['50%', 'QUILLATING YOUR AUDIO', 'SOURCE SEPARATION ALGORITHM'] },
    { theme: 'studio', width: 1280, processing: false, texts: [] },
  ];
  for (const c of cases) {
    await page.setViewportSize({ width: c.width, height: 800 });
    const texts = await page.evaluate(async ({ theme, processing }) => {
      const { createTipState } = await import('/src/visualization/vizRules.js');
      const viz = window.testViz(theme);
      viz.startProcessing();
      viz.updateProgress(50, 'decoder');
      if (!processing) viz.stopProcessing();
      viz.tips = { ...createTipState(), initialDelay: 0, fade: 1 }; // the first tip fully shown
      const drawn = [];
      const fillText = viz.ctx.fillText.bind(viz.ctx);
      viz.ctx.fillText = (text, ...rest) => { drawn.push(text); fillText(text, ...rest); };
      viz.drawFrame();
      viz.destroy();
      return drawn.slice(0, 4);
    }, c);
    expect(texts, JSON.stringify(c)).toEqual(c.texts);
  }
});
