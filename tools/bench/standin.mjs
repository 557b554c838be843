#!/usr/bin/env node
// node tools/bench/standin.mjs
// Figures of the local stand-in: separation time per song length, and the speed and
// memory of a large presigned upload (bodies are streamed, so memory stays flat).
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import { makeAudio } from '../../tests/browser/support/audio.mjs';
import { postJson, pollToEnd, gpuPaths, runInput, startTestStandin, upload, API_KEY } from '../standin/testkit.mjs';

const SONG_SECONDS = [30, 180];
const UPLOAD_MB = 512;

const standin = await startTestStandin({ maxUploadBytes: (UPLOAD_MB + 1) * 1024 * 1024 });
const mb = (bytes) => (bytes / 1024 / 1024).toFixed(1);
try {
  await postJson(standin.addresses.webOrigin, '/__control/steer', { job: { queuedPolls: 0, progressPolls: 0 } });
  for (const seconds of SONG_SECONDS) {
    const song = makeAudio({ seconds, tone: 'mix', format: 'mp3' });
    const { publicUrl } = await upload(standin, await readFile(song.path), { fileName: song.name, fileType: song.type });
    const started = performance.now();
    const run = await postJson(standin.addresses.gpuOrigin, gpuPaths(standin).run, runInput(publicUrl), { authorization: `Bearer ${API_KEY}` });
    const end = (await pollToEnd(standin, run.json.id, { limit: 100_000 })).at(-1);
    if (end.status !== 'COMPLETED') throw new Error(JSON.stringify(end));
    console.log(`separation of a ${seconds} s MP3 song: ${((performance.now() - started) / 1000).toFixed(2)} s`);
  }

  const { json } = await postJson(standin.addresses.webOrigin, '/api/get-s3-upload-url', { fileName: 'big.wav', fileType: 'audio/wav' });
  const url = new URL(json.uploadUrl);
  const chunk = Buffer.alloc(1024 * 1024, 7);
  let peak = process.memoryUsage().rss;
  const sampler = setInterval(() => { peak = Math.max(peak, process.memoryUsage().rss); }, 20);
  const started = performance.now();
  const status = await new Promise((resolve, reject) => {
    const req = http.request({ host: url.hostname, port: url.port, method: 'PUT', path: url.pathname + url.search,
      headers: { 'content-type': 'audio/wav', 'content-length': UPLOAD_MB * chunk.length } }, (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on('error', reject);
    let sent = 0;
    const more = () => {
      while (sent < UPLOAD_MB) {
        sent += 1;
        if (!req.write(chunk)) return req.once('drain', more);
      }
      req.end();
    };
    more();
  });
  clearInterval(sampler);
  const secs = (performance.now() - started) / 1000;
  console.log(`upload of ${UPLOAD_MB} MiB: status ${status}, ${(UPLOAD_MB / secs).toFixed(0)} MiB/s, peak RSS ${mb(peak)} MiB (client and stand-in in one process)`);
} finally {
  await standin.stop();
}
