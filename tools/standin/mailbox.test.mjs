// A development run (no test mode) prints each e-mail it "sends" with its link and lists
// them on its mailbox page, so a new user can confirm an address without a mail server.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { addressesFor } from './addresses.mjs';
import { ANON_KEY, AUTH_JWT_SECRET, freePort, postJson, request } from './testkit.mjs';

let child;
let dataDir;
let output = '';
let addresses;

/** Resolves with the first match of `pattern` in the server's output (two minutes at most, for a loaded machine). */
function waitForOutput(pattern) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${pattern} in:\n${output}`)), 120_000);
    const look = () => {
      const m = pattern.exec(output);
      if (!m) return;
      clearTimeout(timer);
      child.stdout.off('data', look);
      resolve(m);
    };
    child.stdout.on('data', look);
    look();
  });
}

before(async () => {
  dataDir = await mkdtemp(path.join(os.tmpdir(), 'quill-standin-dev-'));
  const port = await freePort();
  addresses = addressesFor(port);
  child = spawn(process.execPath, [path.join(import.meta.dirname, 'server.mjs'), '--data-dir', dataDir], {
    env: { ...process.env, QUILL_PORT: String(port), QUILL_AUTH_JWT_SECRET: AUTH_JWT_SECRET, QUILL_RUNPOD_API_KEY: 'rpa_DEV' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (text) => { output += text; });
  await waitForOutput(/page at /);
});

after(async () => {
  if (child.exitCode === null) {
    const exited = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await exited;
  }
  await rm(dataDir, { recursive: true, force: true });
});

test('a sign-up e-mail is printed and listed with a link that confirms the address', async () => {
  const email = 'new<i>user@example.com';
  const signup = await postJson(addresses.authUrl, `/auth/v1/signup?redirect_to=${encodeURIComponent(`${addresses.webOrigin}/`)}`,
    { email, password: 'a good password' }, { apikey: ANON_KEY });
  assert.equal(signup.status, 200, signup.text);

  const [, link] = await waitForOutput(/e-mail to new<i>user@example\.com \(signup\): (\S+)/);
  assert.match(output, new RegExp(`e-mails sent at ${addresses.webOrigin}/__mail`), 'the start line says where the mailbox is');

  const page = await request(addresses.webOrigin, 'GET', '/__mail');
  assert.equal(page.status, 200);
  assert.match(page.headers['content-type'], /^text\/html/);
  assert.ok(page.text.includes(`href="${link.replaceAll('&', '&#38;')}"`), page.text);
  assert.ok(page.text.includes('new&#60;i&#62;user@example.com') && !page.text.includes('<i>'), 'addresses stay text');

  const url = new URL(link);
  const confirmed = await request(url.origin, 'GET', url.pathname + url.search);
  assert.equal(confirmed.status, 303);
  assert.match(confirmed.headers.location, new RegExp(`^${addresses.webOrigin}/#access_token=`));
});
