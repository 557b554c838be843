#!/usr/bin/env node
// node tools/bench/intake.mjs [--minutes N] [--runs N]
// Song intake benchmark (not a test): for a 10-minute stereo 44.1 kHz song as WAV and as AIFF
// (which Chromium refuses, so it takes the hand decoder), the time from the drop to the duration
// shown and to the finished decode, the longest main-thread task, the browser's CPU time and its
// peak memory, beside ffmpeg's decode of the same file and the load average. Goal: under 3 s and
// no task over 200 ms. A 48 kHz WAV, which goes through the platform decoder, is timed for comparison.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from '@playwright/test';
import { startTestStandin } from '../standin/testkit.mjs';

const { values: opts } = parseArgs({
  options: { minutes: { type: 'string', default: '10' }, runs: { type: 'string', default: '3' } },
});
const MINUTES = Number(opts.minutes);
const RUNS = Number(opts.runs);
const SAMPLE_MS = 50;

function makeSongs(dir) {
  const seconds = String(MINUTES * 60);
  const wav = path.join(dir, 'song.wav');
  const aiff = path.join(dir, 'song.aiff');
  const wav48 = path.join(dir, 'song-48k.wav');
  execFileSync('sox', ['-R', '-n', '-r', '44100', '-c', '2', '-b', '16', wav, 'synth', seconds, 'pinknoise', 'gain', '-6']);
  execFileSync('sox', [wav, aiff]);
  execFileSync('sox', ['-R', '-n', '-r', '48000', '-c', '2', '-b', '16', wav48, 'synth', seconds, 'pinknoise', 'gain', '-6']);
  return [
    { label: 'WAV 44.1 kHz (read directly)', file: wav },
    { label: 'AIFF 44.1 kHz (hand decoder: Chromium refuses AIFF)', file: aiff },
    { label: 'for comparison, WAV 48 kHz (platform decoder)', file: wav48 },
  ];
}

/** A process and all its descendants. */
function processTree(pid) {
  const pids = [];
  const visit = (p) => {
    pids.push(p);
    try {
      for (const task of readdirSync(`/proc/${p}/task`)) {
        const children = readFileSync(`/proc/${p}/task/${task}/children`, 'utf8').trim();
        for (const child of children ? children.split(' ') : []) visit(child);
      }
    } catch {
      // the process ended while being read
    }
  };
  visit(String(pid));
  return pids;
}

const TICKS_PER_SECOND = 100;

/** Resident memory (bytes) and CPU time used so far (seconds) of a process tree. */
function treeUsage(pid) {
  let rss = 0;
  let cpu = 0;
  for (const p of processTree(pid)) {
    try {
      rss += Number(readFileSync(`/proc/${p}/statm`, 'utf8').split(' ')[1]) * 4096;
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      cpu += (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND; // utime, stime
    } catch {
      // the process ended while being read
    }
  }
  return { rss, cpu };
}

async function measure(browser, pid, origin, song) {
  const page = await browser.newPage();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => window.app);
  await page.evaluate(() => {
    window.showQuillorbitApp();
    window.__decoded = new Promise((resolve) => {
      window.app.showMessage = (text) => { if (text === 'File loaded successfully') resolve(performance.now()); };
    });
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'benchInput';
    input.hidden = true;
    document.body.append(input);
  });
  await page.setInputFiles('#benchInput', song.file);

  const heapUsed = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'JSHeapUsedSize').value;
  const before = treeUsage(pid);
  const peak = { heap: await heapUsed(), rss: before.rss };
  const baseline = { ...peak };
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      peak.heap = Math.max(peak.heap, await heapUsed().catch(() => 0));
      peak.rss = Math.max(peak.rss, treeUsage(pid).rss);
      await new Promise((r) => setTimeout(r, SAMPLE_MS));
    }
  })();

  const expected = `${MINUTES}:00`;
  await page.evaluate(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration)))
      .observe({ type: 'longtask' });
  });
  const times = await page.evaluate(async (durationText) => {
    const shown = document.getElementById('fileDuration');
    const durationShown = new Promise((resolve) => {
      new MutationObserver(() => { if (shown.textContent === durationText) resolve(performance.now()); })
        .observe(shown, { childList: true, characterData: true, subtree: true });
    });
    const file = document.getElementById('benchInput').files[0];
    const dataTransfer = new DataTransfer();
    dataTransfer.items.add(file);
    const start = performance.now();
    document.getElementById('dropzone').dispatchEvent(new DragEvent('drop', { dataTransfer, bubbles: true, cancelable: true }));
    const [durationAt, decodedAt] = await Promise.all([durationShown, window.__decoded]);
    await new Promise((resolve) => setTimeout(resolve, 100)); // the observer reports a task after it ends
    return {
      duration: durationAt - start, decoded: decodedAt - start, frames: window.app.audioBuffer.length,
      longestTask: Math.max(0, ...window.__longTasks),
    };
  }, expected);
  const cpu = treeUsage(pid).cpu - before.cpu;
  sampling = false;
  await sampler;
  await page.close();
  return { ...times, cpu, baseline, peak };
}

const mib = (bytes) => `${(bytes / 1024 / 1024).toFixed(0)} MiB`;
const load = () => `load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`;

/** Seconds ffmpeg takes to decode the file to float samples. */
function ffmpegSeconds(file) {
  const started = performance.now();
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-i', file, '-f', 'f32le', '-y', '/dev/null']);
  return (performance.now() - started) / 1000;
}
const sec = (ms) => `${(ms / 1000).toFixed(2)} s`;

const dir = mkdtempSync(path.join(os.tmpdir(), 'quill-bench-intake-'));
const standin = await startTestStandin();
// A browser server, so that its process tree can be measured.
const server = await chromium.launchServer({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--autoplay-policy=no-user-gesture-required'],
});
const browser = await chromium.connect(server.wsEndpoint());
try {
  const songs = makeSongs(dir);
  console.log(`Song intake, ${MINUTES}-minute stereo 44.1 kHz 16-bit song, best of ${RUNS} runs (goal: under 3 s)`);
  for (const song of songs) {
    const results = [];
    for (let i = 0; i < RUNS; i += 1) results.push(await measure(browser, server.process().pid, standin.addresses.webOrigin, song));
    const best = results.reduce((a, b) => (b.decoded < a.decoded ? b : a));
    const peakHeap = Math.max(...results.map((r) => r.peak.heap));
    const peakRss = Math.max(...results.map((r) => r.peak.rss));
    console.log(`\n${song.label}: ${mib(statSync(song.file).size)} file, ${best.frames} buffer frames`);
    const ffmpeg = Math.min(ffmpegSeconds(song.file), ffmpegSeconds(song.file));
    const ratio = (ms) => (ms / 1000 / ffmpeg).toFixed(2);
    console.log(`  ffmpeg decode of the file ${sec(ffmpeg * 1000)}   (same run, best of 2)`);
    console.log(`  drop -> duration shown   ${sec(best.duration)}   ratio to ffmpeg ${ratio(best.duration)}   (runs: ${results.map((r) => sec(r.duration)).join(', ')})   ${load()}`);
    console.log(`  drop -> decode finished  ${sec(best.decoded)}   ratio to ffmpeg ${ratio(best.decoded)}   (runs: ${results.map((r) => sec(r.decoded)).join(', ')})`);
    console.log(`  longest main-thread task ${Math.max(...results.map((r) => r.longestTask)).toFixed(0)} ms   (all runs; goal under 200 ms)`);
    console.log(`  browser CPU time         ${sec(best.cpu * 1000)}   (all processes, drop to decode finished)`);
    console.log(`  peak JS heap             ${mib(peakHeap)}   (before the drop: ${mib(best.baseline.heap)})`);
    console.log(`  peak browser RSS         ${mib(peakRss)}   (before the drop: ${mib(best.baseline.rss)})`);
  }
} finally {
  await browser.close();
  await server.close();
  await standin.stop();
  rmSync(dir, { recursive: true, force: true });
}
