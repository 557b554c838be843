// A throwaway PostgreSQL cluster for tests: made in a temporary folder, reached only through
// a Unix socket there, run by an unprivileged user when the tests run as root.
import { execFileSync, spawn } from 'node:child_process';
import { chownSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const PG_ROOT = '/usr/lib/postgresql';
const PORT = 5432; // names the socket file only; no TCP listener is opened
const SUPERUSER = 'postgres';

/** The newest installed server's bin folder (Debian's layout), or QUILL_PG_BIN. */
export function pgBin() {
  if (process.env.QUILL_PG_BIN) return process.env.QUILL_PG_BIN;
  const versions = existsSync(PG_ROOT) ? readdirSync(PG_ROOT).filter((v) => /^\d+$/.test(v)).sort((a, b) => b - a) : [];
  const found = versions.map((v) => path.join(PG_ROOT, v, 'bin')).find((bin) => existsSync(path.join(bin, 'initdb')));
  if (!found) throw new Error('PostgreSQL server is not installed (Debian package postgresql; tools/setup.sh installs it)');
  return found;
}

/** uid and gid of `name` from /etc/passwd. */
function account(name) {
  const line = readFileSync('/etc/passwd', 'utf8').split('\n').find((l) => l.startsWith(`${name}:`));
  if (!line) throw new Error(`no user ${name} to run PostgreSQL as`);
  const [, , uid, gid] = line.split(':');
  return { uid: Number(uid), gid: Number(gid) };
}

/**
 * Creates and starts a cluster; answers {bin, dir, psql(script), session(), stop()}. As root the
 * server runs as `nobody` (PostgreSQL refuses root); otherwise as the current user.
 */
export async function startCluster() {
  const bin = pgBin();
  const dir = mkdtempSync(path.join(os.tmpdir(), 'quill-pg-'));
  const owner = process.getuid() === 0 ? account('nobody') : {};
  if (owner.uid !== undefined) chownSync(dir, owner.uid, owner.gid);
  const data = path.join(dir, 'data');
  const asOwner = { ...owner, cwd: dir, env: { PATH: process.env.PATH, LANG: 'C.UTF-8' } };
  let server = null;
  const stop = async () => {
    if (server && server.exitCode === null) {
      const exited = new Promise((resolve) => server.once('exit', resolve));
      server.kill('SIGINT'); // fast shutdown
      await exited;
    }
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    execFileSync(path.join(bin, 'initdb'), ['-D', data, '-U', SUPERUSER, '-A', 'trust', '-E', 'UTF8', '--locale=C',
      '--no-sync', '--no-instructions'], { ...asOwner, stdio: ['ignore', 'ignore', 'pipe'] });
    server = spawn(path.join(bin, 'postgres'), ['-D', data, '-k', dir, '-p', String(PORT), '-c', 'listen_addresses=',
      '-c', 'fsync=off', '-c', 'synchronous_commit=off', '-c', 'full_page_writes=off'], { ...asOwner, stdio: ['ignore', 'ignore', 'pipe'] });
    let log = '';
    server.stderr.on('data', (chunk) => { log += chunk; });
    await waitReady(bin, dir, server, () => log);
  } catch (error) {
    await stop();
    throw error;
  }
  return { bin, dir, psql: (script) => psql(bin, dir, script), session: () => psqlSession(bin, dir), stop };
}

async function waitReady(bin, dir, server, log) {
  for (let i = 0; i < 200; i += 1) {
    if (server.exitCode !== null) throw new Error(`PostgreSQL did not start:\n${log()}`);
    try {
      execFileSync(path.join(bin, 'pg_isready'), ['-q', '-h', dir, '-p', String(PORT), '-U', SUPERUSER]);
      return;
    } catch { /* not yet */ }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`PostgreSQL did not answer:\n${log()}`);
}

const ERROR_LINE = /ERROR:\s+([0-9A-Z]{5}):\s+(.*)/;
const psqlArgs = (dir) => ['-X', '-q', '-A', '-t', '-h', dir, '-p', String(PORT), '-U', SUPERUSER, '-d', 'postgres'];

/**
 * Runs a psql script as the superuser and answers {ok, out, code, message}: on an error, the
 * SQLSTATE and message of the first one (the script stops there).
 */
export function psql(bin, dir, script) {
  return new Promise((resolve, reject) => {
    const child = spawn(path.join(bin, 'psql'), [...psqlArgs(dir), '-v', 'ON_ERROR_STOP=1', '-f', '-'], { stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (c) => { out += c; });
    child.stderr.on('data', (c) => { err += c; });
    child.on('error', reject);
    child.on('close', (status) => {
      const m = ERROR_LINE.exec(err);
      if (status === 0) resolve({ ok: true, out: out.trim() });
      else if (m) resolve({ ok: false, code: m[1], message: m[2], out: out.trim() });
      else reject(new Error(`psql failed (${status}): ${err}`));
    });
    child.stdin.end(`\\set VERBOSITY verbose\n${script}\n`);
  });
}

/**
 * One psql connection kept open for many scripts (a new connection costs a process on each
 * side): `run(script)` answers as psql() does, each script reported apart; `close()` ends it.
 */
export function psqlSession(bin, dir) {
  const child = spawn(path.join(bin, 'psql'), [...psqlArgs(dir), '-f', '-'], { stdio: ['pipe', 'pipe', 'pipe'] });
  child.stdin.write('\\set VERBOSITY verbose\n');
  const streams = { out: '', err: '' };
  let waiting = null;
  const check = () => {
    if (!waiting) return;
    const ends = ['out', 'err'].map((name) => streams[name].indexOf(waiting.marker));
    if (ends.some((at) => at < 0)) return;
    const [out, err] = ['out', 'err'].map((name, i) => streams[name].slice(0, ends[i]));
    for (const [name, i] of [['out', 0], ['err', 1]]) streams[name] = streams[name].slice(ends[i] + waiting.marker.length + 1);
    const { resolve } = waiting;
    waiting = null;
    const m = ERROR_LINE.exec(err);
    resolve(m ? { ok: false, code: m[1], message: m[2], out: out.trim() } : { ok: true, out: out.trim() });
  };
  child.stdout.on('data', (c) => { streams.out += c; check(); });
  child.stderr.on('data', (c) => { streams.err += c; check(); });
  let count = 0;
  return {
    run(script) {
      if (waiting) throw new Error('one script at a time');
      count += 1;
      const marker = `@@end of script ${count}@@`;
      return new Promise((resolve) => {
        waiting = { marker, resolve };
        child.stdin.write(`${script}\n\\echo ${marker}\n\\warn ${marker}\n`);
      });
    },
    close: () => new Promise((resolve) => {
      child.once('close', resolve);
      child.stdin.end();
    }),
  };
}
