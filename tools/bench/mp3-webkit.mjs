#!/usr/bin/env node
// node tools/bench/mp3-webkit.mjs [--seconds 60] [--counts 1,2,3,4,6]
// MP3 speed of the page's encoder by worker count in WebKitGTK, the desktop window's engine
// (its MiniBrowser under xvfb-run), on a stereo 44.1 kHz 16-bit WAV encoded as the downloads do
// it, each beside native LAME on the same file and the load average. Prints; checks nothing.
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { makeAudio } from '../../tests/browser/support/audio.mjs';

const { values } = parseArgs({ options: { seconds: { type: 'string', default: '60' }, counts: { type: 'string', default: '1,2,3,4,6' } } });
const SECONDS = Number(values.seconds);
const ROOT = path.resolve(import.meta.dirname, '../..');
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const load = () => `load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`;

const stem = makeAudio({ seconds: SECONDS, tone: 'noise', name: 'stem.wav' });
const started = performance.now();
execFileSync('lame', ['--silent', '-b', '320', '--cbr', stem.path, '/dev/null']);
const lame = (performance.now() - started) / 1000;

// The page: loads lamejs, then encodes the stem with each worker count and posts the times.
const PAGE = `<!doctype html><script src="/vendor/lame.min.js"></script><script type="module">
const { encodeWavFileMp3OffThread } = await import('/src/audio/mp3OffThread.js');
const { directStemLayout } = await import('/src/audio/stemDecoder.js');
const file = await (await fetch('/stem.wav')).blob();
const layout = await directStemLayout(file, 44100);
const out = { cores: navigator.hardwareConcurrency, times: [] };
try {
  for (const workers of ${JSON.stringify(values.counts.split(',').map(Number))}) {
    const t = performance.now();
    const mp3 = await encodeWavFileMp3OffThread(file, layout, '/vendor/lame.min.js', workers);
    out.times.push([workers, (performance.now() - t) / 1000, mp3.size]);
    await fetch('/progress', { method: 'POST', body: JSON.stringify(out.times.at(-1)) });
  }
} catch (error) { out.error = String(error); }
await fetch('/result', { method: 'POST', body: JSON.stringify(out) });
</script>`;

const FILES = {
  '/stem.wav': [stem.path, 'audio/wav'],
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
      else console.log(`  ${data[0]} worker(s): ${data[1].toFixed(2)} s = ${(SECONDS / data[1]).toFixed(1)}x real time, ratio to lame ${(lame / data[1]).toFixed(3)} | ${load()}`);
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
console.log(`MP3 of ${SECONDS} s in WebKitGTK by worker count; native lame: ${lame.toFixed(2)} s = ${(SECONDS / lame).toFixed(1)}x | ${load()}`);
const browser = spawn('xvfb-run', ['-a', MINIBROWSER, `http://127.0.0.1:${server.address().port}/`], { stdio: 'ignore', detached: true });
// A page that never reports (the engine failed to start, a script error) ends the run, not hangs it.
const LIMIT_MS = 60_000 + 30 * SECONDS * 1000;
const limit = setTimeout(() => finish({ error: `no result within ${LIMIT_MS / 1000} s` }), LIMIT_MS);
try {
  const result = await done;
  clearTimeout(limit);
  console.log(`  (${result.cores ?? '?'} cores seen by the page${result.error ? `; failed: ${result.error}` : ''})`);
} finally {
  process.kill(-browser.pid);
  server.close();
}
