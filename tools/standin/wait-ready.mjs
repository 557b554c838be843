#!/usr/bin/env node
// node tools/standin/wait-ready.mjs [--pid PID]
// Waits until every listener of the stand-in on QUILL_PORT answers HTTP, or fails after
// a bounded time naming the addresses that never did; with --pid, also as soon as that
// process (the stand-in just started) has ended.
import http from 'node:http';
import { parseArgs } from 'node:util';
import { SERVICE_IPS, portFromEnv } from './addresses.mjs';

const TIMEOUT_MS = Number(process.env.QUILL_STANDIN_WAIT_MS ?? 30_000);

function answers(ip, port) {
  return new Promise((resolve) => {
    const req = http.get({ host: ip, port, path: '/', timeout: 1000 }, (res) => {
      res.resume();
      resolve(true);
    });
    req.on('timeout', () => req.destroy());
    req.on('error', () => resolve(false));
  });
}

const { pid } = parseArgs({ options: { pid: { type: 'string' } } }).values;

function alive(id) {
  try {
    process.kill(Number(id), 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

const port = portFromEnv();
let waiting = Object.values(SERVICE_IPS);
const deadline = Date.now() + TIMEOUT_MS;
while (waiting.length) {
  const results = await Promise.all(waiting.map((ip) => answers(ip, port)));
  waiting = waiting.filter((_, i) => !results[i]);
  if (!waiting.length) break;
  if (pid && !alive(pid)) {
    console.error(`stand-in (process ${pid}) ended before it was ready`);
    process.exit(1);
  }
  if (Date.now() > deadline) {
    console.error(`stand-in not ready after ${TIMEOUT_MS / 1000} s: no answer from ${waiting.map((ip) => `${ip}:${port}`).join(', ')}`);
    process.exit(1);
  }
  await new Promise((r) => setTimeout(r, 100));
}
