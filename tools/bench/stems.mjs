#!/usr/bin/env node
// node tools/bench/stems.mjs [--seconds 600]
// Figures of the page's stem export in Debian's Chromium, for a stereo 44.1 kHz stem of the
// given length (10 minutes by default): WAV and AIFF encoding time, MP3 encoding speed against
// native LAME on the same input, the drumless mix of three such stems with the browser's peak
// memory, and the longest main-thread task while an MP3 download runs. Prints; checks nothing.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import os from 'node:os';
import { parseArgs } from 'node:util';
import { chromium } from '@playwright/test';
import { makeAudio } from '../../tests/browser/support/audio.mjs';
import { startTestStandin, upload } from '../standin/testkit.mjs';

const { values } = parseArgs({ options: { seconds: { type: 'string', default: '600' } } });
const SECONDS = Number(values.seconds);
const CONFIG = 'window.QUILLORBIT_BUILD_CONFIG = { vendor: { lamejs: "/vendor/lame.min.js" } };';

const fixed = (n, digits = 2) => n.toFixed(digits);

/** Resident memory (MiB) of a process and all its descendants, read from /proc. */
function treeRssMiB(rootPid) {
  const children = new Map();
  const rss = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ppid = Number(fields[1]);
      rss.set(Number(entry), (Number(fields[21]) * 4096) / 1048576);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* the process ended meanwhile */ }
  }
  let total = 0;
  const stack = [rootPid];
  while (stack.length) {
    const pid = stack.pop();
    total += rss.get(pid) ?? 0;
    stack.push(...(children.get(pid) ?? []));
  }
  return total;
}

/** Resident memory (MiB) of the browser: every process below this one, less this one. */
const browserRssMiB = () => treeRssMiB(process.pid) - process.memoryUsage().rss / 1048576;

/** Runs `work` while sampling the browser's memory every 50 ms; answers [result, peak MiB]. */
async function withPeakMemory(work) {
  let peak = browserRssMiB();
  const timer = setInterval(() => { peak = Math.max(peak, browserRssMiB()); }, 50);
  try {
    const result = await work();
    return [result, Math.max(peak, browserRssMiB())];
  } finally {
    clearInterval(timer);
  }
}

const standin = await startTestStandin();
const toCdn = (address) => {
  const url = new URL(address);
  url.host = standin.addresses.cdnHost;
  return url.toString();
};
const putStem = async (file) => toCdn((await upload(standin, readFileSync(file.path), { fileName: file.name, fileType: file.type })).publicUrl);

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--autoplay-policy=no-user-gesture-required'],
});
try {
  console.log(`stems bench: ${SECONDS} s stereo 44.1 kHz stems, ${os.availableParallelism()} cores, load ${os.loadavg()[0].toFixed(1)}`);
  const stem = makeAudio({ seconds: SECONDS, tone: 'noise', name: 'stem.wav' });
  const others = [440, 'mix'].map((tone, i) => makeAudio({ seconds: SECONDS, tone, name: `stem${i}.wav` }));
  const [stemUrl, ...otherUrls] = await Promise.all([stem, ...others].map(putStem));

  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  await page.route('**/build-config.js', (route) => route.fulfill({ contentType: 'text/javascript', body: CONFIG }));
  await page.goto(`${standin.addresses.webOrigin}/`);
  await page.waitForFunction(() => window.app);
  await page.evaluate(() => window.quillVendorScripts?.lamejs);

  // Every encoder writes into fresh memory: its first touch (page faults) costs what it costs
  // on this machine, and that cost is in every figure below.
  const touch = await page.evaluate(() => {
    const started = performance.now();
    new Uint8Array(100 * 1048576).fill(1);
    return performance.now() - started;
  });
  console.log(`first touch of 100 MiB of fresh memory in the page: ${fixed(touch, 0)} ms`);

  // WAV, AIFF and MP3 encoding of one decoded stem.
  const encoding = await page.evaluate(async (url) => {
    const { withDecodingContext } = await import('/src/audio/decodingContext.js');
    const { audioBufferToWav } = await import('/src/audio/wavEncoder.js');
    const { audioBufferToAIFF } = await import('/src/audio/aiffEncoder.js');
    const { encodeMp3OffThread, mp3WorkerCount } = await import('/src/audio/mp3OffThread.js');
    const bytes = await (await fetch(url)).arrayBuffer();
    const buffer = await withDecodingContext((c) => c.decodeAudioData(bytes));
    const best = (encode) => {
      let fastest = Infinity;
      for (let run = 0; run < 3; run++) {
        const started = performance.now();
        encode(buffer);
        fastest = Math.min(fastest, performance.now() - started);
      }
      return fastest / 1000;
    };
    const wav = best(audioBufferToWav);
    const aiff = best(audioBufferToAIFF);
    let started = performance.now();
    const mp3 = await encodeMp3OffThread(buffer, '/vendor/lame.min.js');
    const mp3Seconds = (performance.now() - started) / 1000;
    return { wav, aiff, mp3Seconds, mp3Bytes: mp3.size, mp3Type: mp3.type, workers: mp3WorkerCount() };
  }, stemUrl);
  console.log(`WAV encoding:  ${fixed(encoding.wav, 3)} s (goal < 1 s)`);
  console.log(`AIFF encoding: ${fixed(encoding.aiff, 3)} s (goal < 1 s)`);
  const pageSpeed = SECONDS / encoding.mp3Seconds;
  console.log(`MP3 encoding in ${encoding.workers} workers: ${fixed(encoding.mp3Seconds)} s = ${fixed(pageSpeed, 1)}x real time (goal >= 5x; ${encoding.mp3Type}, ${(encoding.mp3Bytes / 1048576).toFixed(1)} MiB)`);

  const lameStarted = performance.now();
  execFileSync('lame', ['--silent', '-b', '320', '--cbr', stem.path, '/dev/null']);
  const lameSeconds = (performance.now() - lameStarted) / 1000;
  const lameSpeed = SECONDS / lameSeconds;
  console.log(`native lame -b 320 on the same input: ${fixed(lameSeconds)} s = ${fixed(lameSpeed, 1)}x real time; the page runs at ${fixed(pageSpeed / lameSpeed, 3)} of its speed`);

  // The drumless mix of three such stems.
  const baseline = browserRssMiB();
  const [mixSeconds, peak] = await withPeakMemory(() => page.evaluate(async (stems) => {
    const app = window.app;
    app.stems = stems;
    let decoded = 0;
    const fetchAndDecode = app.fetchAndDecodeAudio;
    app.fetchAndDecodeAudio = async function (...args) {
      const buffer = await fetchAndDecode.apply(this, args);
      decoded = performance.now();
      return buffer;
    };
    const started = performance.now();
    const url = await app.generateDrumlessStem();
    delete app.fetchAndDecodeAudio;
    if (!url) throw new Error('no drumless stem');
    const ended = performance.now();
    return [(ended - started) / 1000, (decoded - started) / 1000, (ended - decoded) / 1000];
  }, { vocals: stemUrl, bass: otherUrls[0], other: otherUrls[1] }));
  console.log(`drumless mix of three stems: ${fixed(mixSeconds[0])} s (goal < 10 s): fetch and decode ${fixed(mixSeconds[1])} s, `
    + `sum, limit, WAV and levels ${fixed(mixSeconds[2])} s; browser memory peak ${fixed(peak, 0)} MiB, `
    + `${fixed(peak - baseline, 0)} MiB above the ${fixed(baseline, 0)} MiB before (goal < 1.5 GB)`);

  // The longest main-thread task while an MP3 download runs from the stem list.
  await page.evaluate(async (stems) => {
    const app = window.app;
    window.showQuillorbitApp?.();
    document.getElementById('stemsContainer')?.classList.add('active');
    app.stems = stems;
    await app.displayStems();
    app.setDownloadFormat('vocals', 'mp3');
  }, { vocals: stemUrl });
  await page.waitForFunction(() => window.app.stemCache?.vocals);
  await page.evaluate(() => {
    // Marks of the download's own steps, to tell its tasks from the browser's.
    window.marks = {};
    const mark = (name) => { window.marks[name] ??= performance.now(); };
    const decode = BaseAudioContext.prototype.decodeAudioData;
    BaseAudioContext.prototype.decodeAudioData = function (...args) {
      mark('decode started');
      return decode.apply(this, args).then((buffer) => { mark('decoded'); return buffer; });
    };
    const PageWorker = window.Worker;
    window.Worker = class extends PageWorker {
      constructor(...args) { mark('first worker'); super(...args); }
    };
    const objectUrl = URL.createObjectURL;
    URL.createObjectURL = (blob) => { mark('file handed over'); return objectUrl(blob); };
    window.longTasks = [];
    window.clicked = performance.now();
    new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => [e.startTime, e.duration])))
      .observe({ type: 'longtask', buffered: false });
  });
  const started = performance.now();
  const [download] = await Promise.all([
    page.waitForEvent('download', { timeout: 30 * 60_000 }),
    page.locator('[data-action="download"][data-stem="vocals"]').click(),
  ]);
  const downloadSeconds = (performance.now() - started) / 1000;
  await download.delete();
  const { tasks, marks, clicked } = await page.evaluate(() => ({ tasks: window.longTasks, marks: window.marks, clicked: window.clicked }));
  const at = (ms) => `${fixed((ms - clicked) / 1000, 1)} s`;
  console.log(`MP3 download (${download.suggestedFilename()}): ${fixed(downloadSeconds)} s; longest main-thread task `
    + `${fixed(Math.max(0, ...tasks.map(([, d]) => d)), 0)} ms over ${tasks.length} long tasks (goal < 200 ms)`);
  console.log(`  steps: ${Object.entries(marks).map(([name, t]) => `${name} ${at(t)}`).join(', ')}`);
  console.log(`  long tasks: ${tasks.map(([t, d]) => `${at(t)} ${fixed(d, 0)} ms`).join(', ')}`);
  await context.close();
} finally {
  await browser.close();
  await standin.stop();
}
