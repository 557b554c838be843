// Stem files for the stem list's browser tests: constant-level fixtures made with ffmpeg, files
// put on the stand-in's CDN through a presigned upload, real stems from a stand-in job, and
// ffprobe's view of a file that the page produced.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { addresses, toCdn } from './standin.mjs';

let folder = null;

/** A temporary folder that lives as long as the test process. */
export function scratchFolder() {
  if (!folder) {
    folder = mkdtempSync(path.join(os.tmpdir(), 'quill-stems-'));
    process.once('exit', () => rmSync(folder, { recursive: true, force: true }));
  }
  return folder;
}

/** A WAV (16-bit unless `codec` says otherwise) whose every sample is `level` (exact for multiples of 1/32768). */
export function dcAudio({ level, seconds = 1, channels = 2, rate = 44100, codec = 'pcm_s16le' }) {
  const name = `dc-${level}-${seconds}s-${channels}ch-${rate}-${codec}.wav`;
  const file = path.join(scratchFolder(), name);
  // sox's dcshift ripples at the ends; ffmpeg's expression source is exact.
  const expression = Array(channels).fill(String(level)).join('|');
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i', `aevalsrc=${expression}:s=${rate}:d=${seconds}`,
    '-c:a', codec, file], { stdio: ['ignore', 'ignore', 'pipe'] });
  return { path: file, name, type: 'audio/wav' };
}

/** Uploads a file {path, name, type} through a presigned address; answers its CDN address. */
export async function putOnCdn(file) {
  const answer = await fetch(`${addresses.webOrigin}/api/get-s3-upload-url`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ fileName: file.name, fileType: file.type }),
  });
  const { uploadUrl, publicUrl } = await answer.json();
  const put = await fetch(uploadUrl, { method: 'PUT', headers: { 'Content-Type': file.type }, body: readFileSync(file.path) });
  if (!put.ok) throw new Error(`upload of ${file.name} failed: ${put.status}`);
  return toCdn(publicUrl);
}

/** Separates a song file on the GPU stand-in; answers {stems (CDN addresses), waveforms}. */
export async function separateOnStandin(file) {
  const audioUrl = await putOnCdn(file);
  const headers = { Authorization: `Bearer ${addresses.runpodApiKey}`, 'Content-Type': 'application/json' };
  const input = {
    audio_url: audioUrl, model: 'htdemucs_ft', job_id: `stems-${Date.now()}`,
    output_format: 'wav', quality: 'high', quality_mode: 'high',
  };
  const run = await (await fetch(addresses.backendUrl, { method: 'POST', headers, body: JSON.stringify({ input }) })).json();
  const statusUrl = addresses.backendUrl.replace(/\/run$/, `/status/${run.id}`);
  for (let poll = 0; poll < 200; poll++) {
    const status = await (await fetch(statusUrl, { headers })).json();
    if (status.status === 'COMPLETED') {
      const stems = Object.fromEntries(Object.entries(status.output.stems).map(([k, v]) => [k, toCdn(v)]));
      return { stems, waveforms: status.output.waveforms };
    }
    if (status.status === 'FAILED') throw new Error(`stand-in job failed: ${status.error}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error('stand-in job did not finish');
}

/** ffprobe's first audio stream of a file: {codec, channels, rate, seconds, bitRate}. */
export function probe(file) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'a:0', '-show_entries',
    'stream=codec_name,channels,sample_rate,duration,bit_rate', '-of', 'json', file]);
  const s = JSON.parse(out).streams[0];
  return { codec: s.codec_name, channels: s.channels, rate: Number(s.sample_rate), seconds: Number(s.duration), bitRate: Number(s.bit_rate) };
}

/** The samples of a file decoded by ffmpeg as interleaved 16-bit integers. */
export function decodePcm(file) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 's16le', '-'], { maxBuffer: 1 << 30 });
  return new Int16Array(raw.buffer, raw.byteOffset, raw.length / 2);
}

/** Writes bytes (a base64 text from the page) to a scratch file named `name`; answers its path. */
export function writeScratch(name, base64) {
  const file = path.join(scratchFolder(), name);
  writeFileSync(file, Buffer.from(base64, 'base64'));
  return file;
}
