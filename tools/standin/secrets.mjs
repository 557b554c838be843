// Per-machine secrets of the development and test set-up, made once from a random
// source and kept in a private file under build/ (never committed).
import { createHmac, randomBytes } from 'node:crypto';
import { closeSync, linkSync, mkdirSync, openSync, readFileSync, renameSync, rmSync, writeSync } from 'node:fs';
import path from 'node:path';
import { REPO_ROOT } from './repoRoot.mjs';

export const SECRETS_FILE = path.join(REPO_ROOT, 'build', 'standin-secrets.env');

const base64url = (data) => Buffer.from(data).toString('base64url');

/** An HS256 JSON Web Token over `payload`. */
export function signJwt(payload, secret) {
  const head = `${base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }))}.${base64url(JSON.stringify(payload))}`;
  return `${head}.${createHmac('sha256', secret).update(head).digest('base64url')}`;
}

function makeSecrets(now = Math.floor(Date.now() / 1000)) {
  const jwtSecret = randomBytes(48).toString('base64url');
  return {
    QUILL_RUNPOD_API_KEY: `rpa_${randomBytes(24).toString('hex').toUpperCase()}`,
    QUILL_AUTH_JWT_SECRET: jwtSecret,
    // The public (anonymous) key of the auth service: a token of the "anon" role.
    QUILL_SUPABASE_ANON_KEY: signJwt({ iss: 'supabase', ref: 'standin', role: 'anon', iat: now, exp: now + 10 * 365 * 86400 }, jwtSecret),
  };
}

function parse(text) {
  return Object.fromEntries(text.split('\n').filter((l) => /^[A-Z_]+=/.test(l)).map((l) => {
    const at = l.indexOf('=');
    return [l.slice(0, at), l.slice(at + 1)];
  }));
}

function readComplete(file) {
  try {
    const found = parse(readFileSync(file, 'utf8'));
    return Object.keys(makeSecrets()).every((k) => found[k]) ? found : null;
  } catch (error) {
    if (error.code === 'ENOENT') return null;
    throw error;
  }
}

/** Reads the secrets file, creating it (mode 0600) on first use. */
export function loadSecrets(file = SECRETS_FILE) {
  const found = readComplete(file);
  if (found) return found;
  mkdirSync(path.dirname(file), { recursive: true });
  const secrets = makeSecrets();
  const tmp = `${file}.${process.pid}.tmp`;
  const fd = openSync(tmp, 'w', 0o600);
  writeSync(fd, '# Made by tools/standin/secrets.mjs for the local stand-in; never commit.\n'
    + Object.entries(secrets).map(([k, v]) => `${k}=${v}\n`).join(''));
  closeSync(fd);
  try {
    // A link never replaces a file that a concurrent first use has just made.
    linkSync(tmp, file);
  } catch (error) {
    if (error.code !== 'EEXIST') throw error;
    if (!readComplete(file)) renameSync(tmp, file);
  } finally {
    rmSync(tmp, { force: true });
  }
  return readComplete(file);
}
