#!/usr/bin/env node
// node tools/bench/crop.mjs [--seconds 1200] [--window 600]
// Figures of the crop window in Debian's Chromium for a stereo 44.1 kHz song (20 minutes by
// default) and a window of 10 minutes: the cut, the WAV of the cut, the crop waveform drawing,
// the 800 levels of a stem as long as the window, and the longest main-thread task from
// "proceed" to the start of the upload. Each figure is printed beside a baseline measured in the
// same run: copying the same number of samples into fresh memory. Prints; checks nothing.
import os from 'node:os';
import { parseArgs } from 'node:util';
import { chromium } from '@playwright/test';
import { startTestStandin } from '../standin/testkit.mjs';

const { values } = parseArgs({ options: { seconds: { type: 'string', default: '1200' }, window: { type: 'string', default: '600' } } });
const SECONDS = Number(values.seconds);
const WINDOW = Number(values.window);
const RATE = 44100;
const CONFIG = 'window.QUILLORBIT_BUILD_CONFIG = {};';

const ms = (n) => `${n.toFixed(1)} ms`;
const load = () => os.loadavg().map((n) => n.toFixed(1)).join(' ');

const standin = await startTestStandin();
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--autoplay-policy=no-user-gesture-required'],
});
try {
  console.log(`crop bench: ${SECONDS} s stereo ${RATE} Hz song, ${WINDOW} s window, ${os.availableParallelism()} cores, load ${load()}`);
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.route('**/build-config.js', (route) => route.fulfill({ contentType: 'text/javascript', body: CONFIG }));
  await page.goto(`${standin.addresses.webOrigin}/`);
  await page.waitForFunction(() => window.app);
  await page.evaluate(() => window.showQuillorbitApp?.());

  const figures = await page.evaluate(async ({ seconds, windowSeconds, rate }) => {
    const { subStemLevels } = await import('/src/app/subSeparationRules.js');
    const { drawCropWaveform } = await import('/src/app/cropWindow.js');
    const { audioBufferToWavInSlices } = await import('/src/audio/wavSlices.js');
    const { nextTask: yieldToPage } = await import('/src/audio/taskYield.js');
    const app = window.app;
    app.audioContext ??= new AudioContext({ sampleRate: rate });
    const song = new AudioBuffer({ numberOfChannels: 2, length: seconds * rate, sampleRate: rate });
    for (let c = 0; c < 2; c++) {
      const data = song.getChannelData(c);
      for (let i = 0; i < data.length; i++) data[i] = Math.sin(i * (0.01 + c * 0.003)) * ((i % 9973) / 9973);
    }
    const frames = windowSeconds * rate;
    const best = async (work, runs = 3) => {
      let fastest = Infinity;
      for (let run = 0; run < runs; run++) {
        const started = performance.now();
        await work();
        fastest = Math.min(fastest, performance.now() - started);
      }
      return fastest;
    };
    // Baseline: the same samples copied into fresh memory.
    const start = (seconds - windowSeconds) / 2;
    const first = Math.floor(start * rate);
    const copy = await best(() => {
      for (let c = 0; c < 2; c++) new Float32Array(frames).set(song.getChannelData(c).subarray(first, first + frames));
    });
    const cut = await best(() => app.cropAudioBuffer(song, start, start + windowSeconds));
    const piece = app.cropAudioBuffer(song, start, start + windowSeconds);
    const wav = await best(() => audioBufferToWavInSlices(piece, yieldToPage));
    const wavWhole = await best(() => app.audioBufferToWav(piece));

    const canvas = document.createElement('canvas');
    Object.assign(canvas.style, { width: '900px', height: '80px', display: 'block' });
    document.body.append(canvas);
    const channel = song.getChannelData(0);
    const songCopy = await best(() => new Float32Array(channel.length).set(channel));
    const draw = await best(() => drawCropWaveform(canvas, channel, '#FF5252'));
    canvas.remove();
    const pieceChannel = piece.getChannelData(0);
    const pieceCopy = await best(() => new Float32Array(pieceChannel.length).set(pieceChannel));
    const levels = await best(() => subStemLevels(pieceChannel));

    // Longest task from proceed to the upload's start.
    app.audioBuffer = song;
    app.initializePsychedelicViz = () => {};
    const tasks = [];
    const observer = new PerformanceObserver((list) => tasks.push(...list.getEntries()));
    observer.observe({ type: 'longtask', buffered: false });
    let uploadStarted = 0;
    app.uploadCroppedAudio = async () => {
      uploadStarted = performance.now();
      throw new Error('bench: upload not needed');
    };
    app.showVocalError = async () => {};
    app.showCropModal('http://127.0.0.1:1/song.wav', 'vocals', song);
    await new Promise((resolve) => setTimeout(resolve, 400));
    const proceedAt = performance.now();
    document.getElementById('cropProceed').click();
    while (!uploadStarted) await new Promise((resolve) => setTimeout(resolve, 20));
    await new Promise((resolve) => setTimeout(resolve, 100));
    observer.disconnect();
    const inside = tasks.filter((t) => t.startTime + t.duration >= proceedAt && t.startTime <= uploadStarted);
    const longest = inside.reduce((most, t) => Math.max(most, t.duration), 0);
    return { copy, cut, wav, wavWhole, songCopy, draw, pieceCopy, levels, longest, span: uploadStarted - proceedAt, count: inside.length };
  }, { seconds: SECONDS, windowSeconds: WINDOW, rate: RATE });

  const line = (label, value, reference, referenceLabel, goal) => console.log(
    `${label}: ${ms(value)} | ${referenceLabel}: ${ms(reference)} | ratio ${(value / reference).toFixed(2)} | ${goal} | load ${load()}`,
  );
  line('cut of the window', figures.cut, figures.copy, 'copy of its samples', 'goal ratio <= 1.2');
  line('WAV of the cut (in slices)', figures.wav, figures.copy, 'copy of its samples', 'one task per slice');
  line('WAV of the cut (one task)', figures.wavWhole, figures.copy, 'copy of its samples', 'for comparison');
  line('crop waveform, 900 columns of the song', figures.draw, figures.songCopy, 'copy of the song\'s first channel', 'goal < 100 ms');
  line('800 levels of a window-long stem', figures.levels, figures.pieceCopy, 'copy of its first channel', 'goal < 100 ms');
  line('longest main-thread task, proceed to upload start', figures.longest, figures.copy, 'copy of the window\'s samples',
    `goal < 200 ms; ${figures.count} long tasks in ${ms(figures.span)}`);
} finally {
  await browser.close();
  await standin.stop();
}
