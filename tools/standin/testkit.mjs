// Helpers for the stand-in's own tests: an in-process instance on a free port with a
// temporary store, and raw HTTP requests (fetch would normalise the paths under test).
import { randomBytes } from 'node:crypto';
import http from 'node:http';
import net from 'node:net';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { signJwt } from './secrets.mjs';
import { startStandin } from './standin.mjs';

export const API_KEY = 'rpa_TESTKEY';
export const AUTH_JWT_SECRET = randomBytes(32).toString('base64url');
/** The auth service's public key for AUTH_JWT_SECRET. */
export const ANON_KEY = signJwt({ role: 'anon', iss: 'supabase', exp: Math.floor(Date.now() / 1000) + 86400 }, AUTH_JWT_SECRET);

/** A free TCP port on loopback, chosen by the kernel. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Starts a stand-in (test mode unless told otherwise); `stop()` ends it and removes its store. */
export async function startTestStandin(options = {}) {
  const dataDir = await mkdtemp(path.join(os.tmpdir(), 'quill-standin-test-'));
  for (let attempt = 1; ; attempt += 1) {
    try {
      const standin = await startStandin({ testMode: true, runpodApiKey: API_KEY, authJwtSecret: AUTH_JWT_SECRET, dataDir, ...options, port: await freePort() });
      return {
        ...standin,
        dataDir,
        stop: async () => {
          await standin.close();
          await rm(dataDir, { recursive: true, force: true });
        },
      };
    } catch (error) {
      // Another process may take the port between the probe and the listeners.
      if (attempt >= 5 || !/in use/.test(error.message)) throw error;
    }
  }
}

/**
 * One HTTP request with the path sent exactly as given. Answers {status, headers, body
 * (Buffer), text, json}.
 */
export function request(origin, method, rawPath, { headers = {}, body } = {}) {
  const { hostname, port } = new URL(origin.includes('://') ? origin : `http://${origin}`);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: hostname, port, method, path: rawPath, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const data = Buffer.concat(chunks);
        const text = data.toString('utf8');
        let json;
        try {
          json = JSON.parse(text);
        } catch {
          json = undefined;
        }
        resolve({ status: res.statusCode, headers: res.headers, body: data, text, json });
      });
    });
    req.on('error', reject);
    req.end(body);
  });
}

/** JSON POST helper. */
export const postJson = (origin, rawPath, value, headers = {}) =>
  request(origin, 'POST', rawPath, { headers: { 'content-type': 'application/json', ...headers }, body: JSON.stringify(value) });

/** Asks the back-end for an upload address and PUTs `body`; answers the address answer. */
export async function upload(standin, body, { fileName = 'song.wav', fileType = 'audio/wav' } = {}) {
  const answer = await postJson(standin.addresses.webOrigin, '/api/get-s3-upload-url', { fileName, fileType });
  if (answer.status !== 200) throw new Error(`upload address refused: ${answer.status} ${answer.text}`);
  const { uploadUrl, publicUrl } = answer.json;
  const url = new URL(uploadUrl);
  const put = await request(url.origin, 'PUT', url.pathname + url.search, { headers: { 'content-type': fileType }, body });
  if (put.status !== 200) throw new Error(`upload refused: ${put.status} ${put.text}`);
  return { uploadUrl, publicUrl };
}

/** The GPU service's run and status paths, relative to its origin. */
export function gpuPaths(standin) {
  const run = new URL(standin.addresses.backendUrl).pathname;
  return { run, status: (id) => run.replace(/\/run$/, `/status/${id}`) };
}

export function runInput(audioUrl, overrides = {}) {
  return {
    input: {
      audio_url: audioUrl, model: 'htdemucs_ft', job_id: `job_${Date.now()}`,
      output_format: 'both', quality: 'high', quality_mode: 'high_quality', ...overrides,
    },
  };
}

/** Polls a job until it ends (bounded); answers every status answer seen. */
export async function pollToEnd(standin, id, { limit = 400 } = {}) {
  const seen = [];
  const gpu = standin.addresses.gpuOrigin;
  for (let i = 0; i < limit; i += 1) {
    const answer = await request(gpu, 'GET', gpuPaths(standin).status(id), { headers: { authorization: `Bearer ${API_KEY}` } });
    seen.push(answer.json);
    if (['COMPLETED', 'FAILED'].includes(answer.json?.status)) return seen;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error(`job ${id} did not end: ${JSON.stringify(seen.at(-1))}`);
}
