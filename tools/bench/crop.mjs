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
import { TASK_CATEGORIES, mainThreadTasks } from './traceTasks.mjs';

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
    const { audioBufferToWavInTasks } = await import('/src/audio/wavEncoder.js');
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
    const wav = await best(() => audioBufferToWavInTasks(piece));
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

    // The long-task measure below starts from an open crop window over the song.
    app.audioBuffer = song;
    app.initializePsychedelicViz = () => {};
    app.uploadCroppedAudio = async () => {
      window.benchUploadStarted = performance.now();
      throw new Error('bench: upload not needed');
    };
    app.showVocalError = async () => {};
    app.showCropModal('http://127.0.0.1:1/song.wav', 'vocals', song);
    await new Promise((resolve) => setTimeout(resolve, 400));
    return { copy, cut, wav, wavWhole, songCopy, draw, pieceCopy, levels };
  }, { seconds: SECONDS, windowSeconds: WINDOW, rate: RATE });

  // Longest task from proceed to the upload's start: wall time as the page sees it, and the
  // main thread's own CPU time from a trace, which other work on a busy machine does not stretch.
  await browser.startTracing(page, { categories: TASK_CATEGORIES });
  Object.assign(figures, await page.evaluate(async () => {
    const tasks = [];
    const observer = new PerformanceObserver((list) => tasks.push(...list.getEntries()));
    observer.observe({ type: 'longtask', buffered: false });
    const proceedAt = performance.now();
    document.getElementById('cropProceed').click();
    while (!window.benchUploadStarted) await new Promise((resolve) => setTimeout(resolve, 20));
    await new Promise((resolve) => setTimeout(resolve, 100));
    observer.disconnect();
    const inside = tasks.filter((t) => t.startTime + t.duration >= proceedAt && t.startTime <= window.benchUploadStarted);
    const longest = inside.reduce((most, t) => Math.max(most, t.duration), 0);
    return { longest, span: window.benchUploadStarted - proceedAt, count: inside.length };
  }));
  figures.longestCpu = Math.max(0, ...mainThreadTasks(JSON.parse(await browser.stopTracing())).map((t) => t.cpu));

  const line = (label, value, reference, referenceLabel, goal) => console.log(
    `${label}: ${ms(value)} | ${referenceLabel}: ${ms(reference)} | ratio ${(value / reference).toFixed(2)} | ${goal} | load ${load()}`,
  );
  line('cut of the window', figures.cut, figures.copy, 'copy of its samples', 'goal ratio <= 1.2');
  line('WAV of the cut (in tasks)', figures.wav, figures.copy, 'copy of its samples', 'one task per part');
  line('WAV of the cut (one task)', figures.wavWhole, figures.copy, 'copy of its samples', 'for comparison');
  line('crop waveform, 900 columns of the song', figures.draw, figures.songCopy, 'copy of the song\'s first channel', 'goal < 100 ms');
  line('800 levels of a window-long stem', figures.levels, figures.pieceCopy, 'copy of its first channel', 'goal < 100 ms');
  line('longest main-thread task, proceed to upload start', figures.longest, figures.copy, 'copy of the window\'s samples',
    `goal < 200 ms; ${figures.count} long tasks in ${ms(figures.span)}`);
  line('longest main-thread task, CPU time of the thread', figures.longestCpu, figures.copy, 'copy of the window\'s samples',
    'same task measure without time lost to other processes');
} finally {
  await browser.close();
  await standin.stop();
}
