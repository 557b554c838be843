#!/usr/bin/env node
// node tools/bench/stems.mjs [--seconds 600] [--sweep-seconds 120] [--parts decode,encode,mix,run]
// Figures of the page's stem work in Debian's Chromium, for stereo 44.1 kHz stems of the given
// length (10 minutes by default), each beside a reference measured in the same run and the load
// average: stem decode vs ffmpeg, WAV/AIFF encoding vs a copy into fresh memory, the drumless mix
// vs `sox -m`, MP3 from click to file vs native LAME (its goal is the desktop engine's, which
// mp3-webkit.mjs measures; here for comparison, with the speed per worker count), the
// longest main-thread task of the mix and of every download format, and the CDN bytes after a
// run against the stems' size. Prints; checks nothing.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import os from 'node:os';
import { parseArgs } from 'node:util';
import { chromium } from '@playwright/test';
import { makeAudio } from '../../tests/browser/support/audio.mjs';
import { startTestStandin, upload } from '../standin/testkit.mjs';
import { figure, fixed, load, timeCommand } from './figures.mjs';

const { values } = parseArgs({
  options: {
    seconds: { type: 'string', default: '600' },
    'sweep-seconds': { type: 'string', default: '120' },
    parts: { type: 'string', default: 'decode,encode,mix,run' },
  },
});
const PARTS = new Set(values.parts.split(','));
const SECONDS = Number(values.seconds);
const SWEEP_SECONDS = Math.min(SECONDS, Number(values['sweep-seconds']));
const CONFIG = 'window.QUILLORBIT_BUILD_CONFIG = { vendor: { lamejs: "/vendor/lame.min.js" } };';
const RUN_STEMS = ['vocals', 'drums', 'bass', 'other', 'instrumental'];

/** Resident memory (MiB) of the browser: every process below this one, less this one. */
function browserRssMiB() {
  const children = new Map();
  const rss = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      rss.set(Number(entry), (Number(fields[21]) * 4096) / 1048576);
      const ppid = Number(fields[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* the process ended meanwhile */ }
  }
  let total = 0;
  const stack = [process.pid];
  while (stack.length) {
    const pid = stack.pop();
    total += rss.get(pid) ?? 0;
    stack.push(...(children.get(pid) ?? []));
  }
  return total - process.memoryUsage().rss / 1048576;
}

/** Runs `work` while sampling the browser's memory every 50 ms; answers [result, peak MiB]. */
async function withPeakMemory(work) {
  let peak = browserRssMiB();
  const timer = setInterval(() => { peak = Math.max(peak, browserRssMiB()); }, 50);
  try {
    return [await work(), Math.max(peak, browserRssMiB())];
  } finally {
    clearInterval(timer);
  }
}

/** Starts recording the page's long tasks; the answer's `take()` gives the longest in ms and the count. */
async function watchLongTasks(page) {
  await page.evaluate(() => {
    window.__longTasks = [];
    window.__taskObserver?.disconnect();
    window.__taskObserver = new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration)));
    window.__taskObserver.observe({ type: 'longtask' });
  });
  return {
    take: () => page.evaluate(() => ({ longest: Math.max(0, ...window.__longTasks), count: window.__longTasks.length })),
  };
}

const standin = await startTestStandin();
const toCdn = (address) => {
  const url = new URL(address);
  url.host = standin.addresses.cdnHost;
  return url.toString();
};
/** Uploads a stem file under `name`; answers its CDN address. A busy machine may drop an upload: try again. */
async function putStem(file, name = file.name) {
  for (let attempt = 1; ; attempt++) {
    try {
      return toCdn((await upload(standin, readFileSync(file.path), { fileName: name, fileType: file.type })).publicUrl);
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--autoplay-policy=no-user-gesture-required'],
});
try {
  console.log(`stems bench: ${SECONDS} s stereo 44.1 kHz 16-bit stems, ${os.availableParallelism()} cores, ${load()}`);
  const files = [
    makeAudio({ seconds: SECONDS, tone: 'noise', name: 'stem.wav' }),
    ...[440, 'mix'].map((tone, i) => makeAudio({ seconds: SECONDS, tone, name: `stem${i}.wav` })),
  ];
  const stemBytes = statSync(files[0].path).size;
  const [stemUrl, ...otherUrls] = await Promise.all(files.map((f) => putStem(f)));

  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  await page.route('**/build-config.js', (route) => route.fulfill({ contentType: 'text/javascript', body: CONFIG }));
  await page.goto(`${standin.addresses.webOrigin}/`);
  await page.waitForFunction(() => window.app);
  await page.evaluate(() => window.quillVendorScripts?.lamejs);
  const rate = await page.evaluate(async () => {
    const c = new AudioContext();
    await c.close();
    return c.sampleRate;
  });
  console.log(`page decoding rate ${rate} Hz${rate === 44100 ? '' : ' (the stems are 44.1 kHz: the platform decoder resamples them)'}`);

  // Stem decode (as the downloads and the mix do it) vs ffmpeg decoding the same file.
  const decodeTimes = PARTS.has('decode') && await page.evaluate(async (url) => {
    const { decodeStem } = await import('/src/audio/stemDecoder.js');
    const blob = await (await fetch(url)).blob();
    window.__stemBlob = blob;
    const context = new AudioContext();
    const bestOf = async (decode) => {
      let best = Infinity;
      for (let run = 0; run < 2; run++) {
        const started = performance.now();
        await decode();
        best = Math.min(best, performance.now() - started);
      }
      return best / 1000;
    };
    const ours = await bestOf(() => decodeStem(context, blob));
    const platform = await bestOf(async () => context.decodeAudioData(await blob.arrayBuffer()));
    // The floor of any decode into memory: writing the decoded samples' size of fresh memory.
    const fresh = await bestOf(async () => new Float32Array((blob.size / 2) | 0).fill(1));
    await context.close();
    return { ours, platform, fresh };
  }, stemUrl);
  if (decodeTimes) {
    const ffmpeg = Math.min(...[0, 1].map(() => timeCommand('ffmpeg', ['-nostdin', '-v', 'error', '-i', files[0].path, '-f', 'f32le', '-y', '/dev/null'])));
    figure('stem decode (page)', decodeTimes.ours, ffmpeg, 'ffmpeg decode to float', 's', '<= 2');
    figure('  for comparison, the platform decoder', decodeTimes.platform, ffmpeg, 'ffmpeg decode to float');
    figure('  for comparison, filling fresh memory of the decoded size', decodeTimes.fresh, ffmpeg, 'ffmpeg decode to float');
  }

  // WAV and AIFF encoding as the downloads do it vs copying the same bytes into fresh memory.
  const encoding = PARTS.has('encode') && await page.evaluate(async (url) => {
    const { decodeStem } = await import('/src/audio/stemDecoder.js');
    const { audioBufferToWavInTasks } = await import('/src/audio/wavEncoder.js');
    const { audioBufferToAiffInTasks } = await import('/src/audio/aiffEncoder.js');
    const context = new AudioContext();
    const blob = window.__stemBlob ?? await (await fetch(url)).blob();
    const buffer = await decodeStem(context, blob);
    await context.close();
    const source = new Uint8Array(await blob.arrayBuffer());
    const time = async (work) => {
      const started = performance.now();
      await work();
      return (performance.now() - started) / 1000;
    };
    const copy = await time(() => new Uint8Array(source.length).set(source));
    const wav = await time(() => audioBufferToWavInTasks(buffer));
    const aiff = await time(() => audioBufferToAiffInTasks(buffer));
    return { copy, wav, aiff, bytes: source.length };
  }, stemUrl);
  if (encoding) {
    figure('WAV encoding (in tasks)', encoding.wav, encoding.copy, `copy of its ${fixed(encoding.bytes / 1048576, 0)} MiB into fresh memory`);
    figure('AIFF encoding (in tasks)', encoding.aiff, encoding.copy, 'the same copy');
  }

  // The drumless mix of three stems vs sox -m on the same files.
  if (PARTS.has('mix')) {
    const sox = timeCommand('sox', ['-m', ...files.map((f) => f.path), '-t', 'wav', '/dev/null']);
    await page.evaluate(() => { delete window.__stemBlob; });
    const baseline = browserRssMiB();
    const tasks = await watchLongTasks(page);
    const [mix, peak] = await withPeakMemory(() => page.evaluate(async (stems) => {
      const app = window.app;
      app.stems = stems;
      const started = performance.now();
      const url = await app.generateDrumlessStem();
      if (!url) throw new Error('no drumless stem');
      return (performance.now() - started) / 1000;
    }, { vocals: stemUrl, bass: otherUrls[0], other: otherUrls[1] }));
    const mixTasks = await tasks.take();
    figure('drumless mix of three stems (fetch, decode, sum, WAV, levels)', mix, sox, 'sox -m on the same files', 's', '< 10 s, ratio <= 5');
    console.log(`  browser memory peak ${fixed(peak - baseline, 0)} MiB above the ${fixed(baseline, 0)} MiB before (goal < 1.5 GB); `
      + `longest main-thread task ${fixed(mixTasks.longest, 0)} ms of ${mixTasks.count} long tasks (goal < 200 ms) | ${load()}`);
  }

  if (PARTS.has('run')) {
    // A run's traffic: the five stems once each, then downloads in every format from the list.
    const stemFile = files[0];
    const runUrls = {};
    for (const [i, name] of RUN_STEMS.entries()) runUrls[name] = await putStem(files[i % files.length], `run-${name}.wav`);
    const runContext = await browser.newContext({ acceptDownloads: true }); // its own HTTP cache
    const runPage = await runContext.newPage();
    await runPage.route('**/build-config.js', (route) => route.fulfill({ contentType: 'text/javascript', body: CONFIG }));
    await runPage.goto(`${standin.addresses.webOrigin}/`);
    await runPage.waitForFunction(() => window.app);
    await runPage.evaluate(() => window.quillVendorScripts?.lamejs);
    const cdn = await runContext.newCDPSession(runPage);
    await cdn.send('Network.enable');
    const urlOf = new Map();
    let cdnBytes = 0;
    let cdnRequests = 0;
    cdn.on('Network.requestWillBeSent', (e) => urlOf.set(e.requestId, e.request.url));
    cdn.on('Network.loadingFinished', (e) => {
      if (new URL(urlOf.get(e.requestId) ?? 'about:blank').host !== standin.addresses.cdnHost) return;
      cdnBytes += e.encodedDataLength;
      cdnRequests += 1;
    });
    const runTasks = await watchLongTasks(runPage);
    const runSeconds = await runPage.evaluate(async (stems) => {
      const app = window.app;
      window.showQuillorbitApp?.();
      window.authManager = { isLoggedIn: true };
      app.originalFile = new File([new Uint8Array(44)], 'song.wav', { type: 'audio/wav' });
      app.demucsClient = { processAudioFile: async () => ({ stems }), originalUploadUrl: null };
      const started = performance.now();
      await app.processSeparation();
      while (Object.keys(app.stemBlobUrls ?? {}).length < Object.keys(app.stems).length) await new Promise((r) => setTimeout(r, 100));
      return (performance.now() - started) / 1000;
    }, runUrls);
    await runPage.waitForTimeout(3000); // media elements that would still load something
    const stemsSize = RUN_STEMS.length * stemBytes;
    const run = await runTasks.take();
    figure('CDN bytes after a run (mix, list, cache, preload, players)', cdnBytes / 1048576, stemsSize / 1048576, 'the five stems\' size', 'MiB', '<= 1.1');
    console.log(`  ${cdnRequests} CDN requests; run to last local copy ${fixed(runSeconds)} s; longest main-thread task ${fixed(run.longest, 0)} ms (goal < 200 ms) | ${load()}`);

    // Downloads from the list in every format: click to file, and the longest main-thread task.
    const lame = timeCommand('lame', ['--silent', '-b', '320', '--cbr', stemFile.path, '/dev/null']);
    const copy = await runPage.evaluate(async () => {
      const source = new Uint8Array(await window.app.stemCache.vocals.arrayBuffer());
      const started = performance.now();
      new Uint8Array(source.length).set(source);
      return (performance.now() - started) / 1000;
    });
    for (const format of ['wav', 'aiff', 'mp3']) {
      await runPage.evaluate((f) => window.app.setDownloadFormat('vocals', f), format);
      const watch = await watchLongTasks(runPage);
      const started = performance.now();
      const [download] = await Promise.all([
        runPage.waitForEvent('download', { timeout: 60 * 60_000 }),
        runPage.locator('[data-action="download"][data-stem="vocals"]').click(),
      ]);
      const seconds = (performance.now() - started) / 1000;
      await download.delete();
      const { longest, count } = await watch.take();
      if (format === 'mp3') {
        // The goal is the desktop window's, whose engine mp3-webkit.mjs measures: here the MP3
        // workers are threads of one renderer process, which this figure shows for comparison.
        figure('MP3 download click to file in Chromium, as speed (x real time)', SECONDS / seconds, SECONDS / lame, 'native lame -b 320 on the same stem', 'x', 'ratio >= 0.3 in the desktop engine: tools/bench/mp3-webkit.mjs');
      } else {
        figure(`${format.toUpperCase()} download click to file`, seconds, copy, 'copy of the stem\'s bytes into fresh memory');
      }
      console.log(`  longest main-thread task ${fixed(longest, 0)} ms of ${count} long tasks (goal < 200 ms) | ${load()}`);
    }

    // MP3 speed per worker count, on the first SWEEP_SECONDS of the stem.
    const lameSweep = timeCommand('sh', ['-c', `sox "${stemFile.path}" -t wav - trim 0 ${SWEEP_SECONDS} | lame --silent -b 320 --cbr - /dev/null`]);
    const sweep = await runPage.evaluate(async (seconds) => {
      const { directStemLayout } = await import('/src/audio/stemDecoder.js');
      const { encodeWavFileMp3OffThread, mp3WorkerCount } = await import('/src/audio/mp3OffThread.js');
      // The stem's first seconds as a WAV file of their own, encoded as the downloads do it.
      const stem = window.app.stemCache.vocals;
      const context = new AudioContext();
      const layout = await directStemLayout(stem, context.sampleRate);
      await context.close();
      const frames = Math.min(layout.frames, seconds * layout.sampleRate);
      const file = stem.slice(0, layout.dataStart + frames * layout.channels * 2);
      const counts = [...new Set([1, 2, 4, 6, mp3WorkerCount(), navigator.hardwareConcurrency])].sort((a, b) => a - b);
      const out = [];
      for (const workers of counts) {
        const started = performance.now();
        await encodeWavFileMp3OffThread(file, { ...layout, frames }, '/vendor/lame.min.js', workers);
        out.push([workers, (performance.now() - started) / 1000]);
      }
      return { out, chosen: mp3WorkerCount() };
    }, SWEEP_SECONDS);
    console.log(`MP3 encoding of ${SWEEP_SECONDS} s of a WAV stem by worker count (the page uses ${sweep.chosen}); native lame: ${fixed(lameSweep)} s = ${fixed(SWEEP_SECONDS / lameSweep, 1)}x`);
    for (const [workers, seconds] of sweep.out) {
      console.log(`  ${workers} worker(s): ${fixed(seconds)} s = ${fixed(SWEEP_SECONDS / seconds, 1)}x real time, ratio to lame ${fixed(lameSweep / seconds, 3)} | ${load()}`);
    }
  }
  await context.close();
} finally {
  await browser.close();
  await standin.stop();
}
