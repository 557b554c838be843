#!/usr/bin/env node
// node tools/bench/visualization.mjs
// Figures of the processing display in Debian's Chromium (software drawing, no GPU): frames
// per second while a run is shown, at desktop window sizes and in the compact variant.
import { chromium } from '@playwright/test';
import { startTestStandin } from '../standin/testkit.mjs';

const SIZES = [[1280, 800, 'full'], [900, 600, 'full (smallest desktop window)'], [600, 400, 'compact']];
const SECONDS = 3;

const standin = await startTestStandin();
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu'] });
try {
  for (const [width, height, variant] of SIZES) {
    const page = await browser.newPage({ viewport: { width, height } });
    await page.goto(`${standin.addresses.webOrigin}/__test/pages/blank.html`);
    const figures = await page.evaluate(async (seconds) => {
      const { PsychedelicWaveform } = await import('/src/visualization/psychedelicWaveform.js');
      const song = new AudioBuffer({ length: 44100 * 180, sampleRate: 44100, numberOfChannels: 1 });
      song.getChannelData(0).forEach((_, i, data) => { data[i] = Math.sin(i / 20) * Math.abs(Math.sin(i / 90000)); });
      const canvas = document.body.appendChild(document.createElement('canvas'));
      const viz = new PsychedelicWaveform(canvas, song, 'studio');
      const draw = viz.drawFrame.bind(viz);
      let drawMs = 0;
      viz.drawFrame = () => {
        const started = performance.now();
        draw();
        drawMs += performance.now() - started;
      };
      viz.startProcessing();
      viz.updateProgress(50, 'decoder');
      await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
      const frames = Math.round(viz.time / 0.016);
      viz.destroy();
      return { fps: frames / seconds, drawMs: drawMs / frames };
    }, SECONDS);
    console.log(`${width}x${height} ${variant}: ${figures.fps.toFixed(1)} frames/s, ${figures.drawMs.toFixed(1)} ms of script per frame`);
    await page.close();
  }
} finally {
  await browser.close();
  await standin.stop();
}
