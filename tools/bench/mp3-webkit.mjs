#!/usr/bin/env node
// node tools/bench/mp3-webkit.mjs [--seconds 600] [--sweep-seconds 60] [--counts 1,2,3,4,6]
// MP3 speed in WebKitGTK, the desktop window's engine (its MiniBrowser under xvfb-run), for
// stereo 44.1 kHz 16-bit WAV stems, each figure beside native LAME on the same file and the load
// average: first a stem of --seconds through the MP3 download's own conversion (the cached stem
// to the MP3 Blob the save dialog gets, with the page's worker count), then a shorter stem by
// worker count. Prints; checks nothing.
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { makeAudio } from '../../tests/browser/support/audio.mjs';

const { values } = parseArgs({
  options: {
    seconds: { type: 'string', default: '600' },
    'sweep-seconds': { type: 'string', default: '60' },
    counts: { type: 'string', default: '1,2,3,4,6' },
  },
});
const SECONDS = Number(values.seconds);
const SWEEP_SECONDS = Math.min(SECONDS, Number(values['sweep-seconds']));
const ROOT = path.resolve(import.meta.dirname, '../..');
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const load = () => `load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`;

/** Seconds that native LAME takes for `file`, as the downloads encode it (320 kbit/s CBR). */
function lameSeconds(file) {
  const started = performance.now();
  execFileSync('lame', ['--silent', '-b', '320', '--cbr', file, '/dev/null']);
  return (performance.now() - started) / 1000;
}

const stem = makeAudio({ seconds: SECONDS, tone: 'noise', name: 'stem.wav' });
const sweepStem = makeAudio({ seconds: SWEEP_SECONDS, tone: 'noise', name: 'sweep.wav' });
const lame = { download: lameSeconds(stem.path), sweep: lameSeconds(sweepStem.path) };

// The page: loads lamejs, converts the long stem as the MP3 download does, then encodes the
// short one with each worker count, and posts each time as it has it.
const PAGE = `<!doctype html><script src="/vendor/lame.min.js"></script><script type="module">
const report = (path, body) => fetch(path, { method: 'POST', body: JSON.stringify(body) });
const out = { cores: navigator.hardwareConcurrency };
try {
  const { stemFileToMp3 } = await import('/src/audio/stemMp3.js');
  const { encodeWavFileMp3OffThread, mp3WorkerCount } = await import('/src/audio/mp3OffThread.js');
  const { directStemLayout } = await import('/src/audio/stemDecoder.js');
  const stem = await (await fetch('/stem.wav')).blob();
  let started = performance.now();
  const mp3 = await stemFileToMp3(stem, '/vendor/lame.min.js');
  await report('/progress', { what: 'download', workers: mp3WorkerCount(), seconds: (performance.now() - started) / 1000, type: mp3.type });
  const sweep = await (await fetch('/sweep.wav')).blob();
  const layout = await directStemLayout(sweep, 44100);
  for (const workers of ${JSON.stringify(values.counts.split(',').map(Number))}) {
    started = performance.now();
    await encodeWavFileMp3OffThread(sweep, layout, '/vendor/lame.min.js', workers);
    await report('/progress', { what: 'sweep', workers, seconds: (performance.now() - started) / 1000 });
  }
} catch (error) { out.error = String(error); }
await report('/result', out);
</script>`;

const FILES = {
  '/stem.wav': [stem.path, 'audio/wav'],
  '/sweep.wav': [sweepStem.path, 'audio/wav'],
  '/vendor/lame.min.js': [path.join(ROOT, 'node_modules/lamejs/lame.min.js'), 'text/javascript'],
};
let finish;
const done = new Promise((resolve) => { finish = resolve; });
const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  if (req.method === 'POST') {
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      res.end();
      const data = JSON.parse(body);
      if (url.pathname === '/result') finish(data);
      else if (data.what === 'download') {
        const speed = SECONDS / data.seconds;
        console.log(`MP3 download of a ${SECONDS} s stem, cached stem to MP3 file (${data.workers} workers, ${data.type}): ${data.seconds.toFixed(2)} s = ${speed.toFixed(1)}x real time | native lame -b 320 on the same stem: ${lame.download.toFixed(2)} s = ${(SECONDS / lame.download).toFixed(1)}x | ratio ${(lame.download / data.seconds).toFixed(2)} (goal >= 0.3) | ${load()}`);
        console.log(`MP3 encoding of a ${SWEEP_SECONDS} s stem by worker count; native lame: ${lame.sweep.toFixed(2)} s = ${(SWEEP_SECONDS / lame.sweep).toFixed(1)}x`);
      } else {
        console.log(`  ${data.workers} worker(s): ${data.seconds.toFixed(2)} s = ${(SWEEP_SECONDS / data.seconds).toFixed(1)}x real time, ratio to lame ${(lame.sweep / data.seconds).toFixed(3)} | ${load()}`);
      }
    });
    return;
  }
  const [file, type] = FILES[url.pathname]
    ?? (url.pathname.startsWith('/src/') && !url.pathname.includes('..') ? [path.join(ROOT, 'web', url.pathname), 'text/javascript'] : []);
  if (url.pathname === '/') return res.writeHead(200, { 'Content-Type': 'text/html' }).end(PAGE);
  try {
    res.writeHead(200, { 'Content-Type': type }).end(readFileSync(file));
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
console.log(`MP3 in WebKitGTK (the desktop window's engine), stereo 44.1 kHz 16-bit stems, ${os.availableParallelism()} cores | ${load()}`);
const browser = spawn('xvfb-run', ['-a', MINIBROWSER, `http://127.0.0.1:${server.address().port}/`], { stdio: 'ignore', detached: true });
// A page that never reports (the engine failed to start, a script error) ends the run, not hangs it.
const LIMIT_MS = 60_000 + 1000 * (SECONDS + 30 * SWEEP_SECONDS);
const limit = setTimeout(() => finish({ error: `no result within ${LIMIT_MS / 1000} s` }), LIMIT_MS);
try {
  const result = await done;
  clearTimeout(limit);
  console.log(`  (${result.cores ?? '?'} cores seen by the page${result.error ? `; failed: ${result.error}` : ''})`);
} finally {
  process.kill(-browser.pid);
  server.close();
}
