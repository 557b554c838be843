// tools/run.sh builds only the program, and a second run while one runs says so once and
// ends cleanly. The script runs in a scratch copy of the repository whose set-up, stand-in
// and program are stand-ins that record what they were asked and behave as the real ones do
// when a second copy starts (the port is taken; the program hands over to the running one).
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

const FAKES = {
  'tools/setup.sh': `#!/bin/sh\necho "setup $1 QUILL_BUILD_TESTS=\${QUILL_BUILD_TESTS:-}" >>"$(dirname "$0")/../calls"\n`,
  'tools/standin/env.sh': 'export QUILL_WEB_ORIGIN=http://127.0.0.1:$QUILL_PORT\n',
  'tools/web-config.mjs': '',
  'tools/standin/wait-ready.mjs': '',
  'tools/standin/server.mjs': `import fs from 'node:fs';
const taken = new URL('../../port-taken', import.meta.url);
if (fs.existsSync(taken)) {
  console.error('stand-in: port is already in use: stop the other process or set QUILL_PORT');
  process.exit(1);
}
fs.writeFileSync(taken, '');
process.on('SIGTERM', () => { fs.rmSync(taken); process.exit(0); });
setInterval(() => {}, 1000);
`,
  'build/release/host/quillorbit': `#!/bin/sh
cd "$(dirname "$0")/../../.."
echo "program" >>calls
[ -e window ] && exit 0 # hands over to the running one
touch window
until [ -e close ]; do sleep 0.05; done
rm window
`,
};

function scratchRepo() {
  const root = mkdtempSync(path.join(os.tmpdir(), 'quill-run-sh-'));
  mkdirSync(path.join(root, 'tools'));
  for (const script of ['run.sh', 'lib.sh']) copyFileSync(path.join(import.meta.dirname, script), path.join(root, 'tools', script));
  for (const [file, text] of Object.entries(FAKES)) {
    mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
    writeFileSync(path.join(root, file), text);
    chmodSync(path.join(root, file), 0o755);
  }
  return root;
}

const ENV = { ...process.env, DISPLAY: ':quill-test', QUILL_PORT: '1' };

async function until(condition, what) {
  const deadline = Date.now() + 60_000;
  while (!condition()) {
    assert.ok(Date.now() < deadline, `waited a minute for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

test('tools/run.sh: the program only, and one run at a time', async () => {
  const root = scratchRepo();
  const calls = () => (existsSync(path.join(root, 'calls')) ? readFileSync(path.join(root, 'calls'), 'utf8') : '');
  // Its own process group, so that whatever it started ends with it if the test fails.
  const first = spawn('bash', [path.join(root, 'tools/run.sh')], { env: ENV, stdio: 'ignore', detached: true });
  const firstEnded = new Promise((resolve) => first.on('exit', (code) => resolve(code)));
  try {
    await until(() => existsSync(path.join(root, 'window')), 'the first window');
    assert.equal(calls(), 'setup deps QUILL_BUILD_TESTS=\nsetup release QUILL_BUILD_TESTS=OFF\nprogram\n');

    const second = spawnSync('bash', [path.join(root, 'tools/run.sh')], { env: ENV, encoding: 'utf8', timeout: 60_000 });
    assert.equal(second.status, 0, second.stderr);
    assert.equal(second.stderr.match(/already running/g)?.length, 1, second.stderr);
    assert.doesNotMatch(second.stderr, /port|opening/, 'no stand-in and no window of its own');
    assert.equal(calls(), 'setup deps QUILL_BUILD_TESTS=\nsetup release QUILL_BUILD_TESTS=OFF\nprogram\n',
      'the second run rebuilds nothing');

    writeFileSync(path.join(root, 'close'), '');
    assert.equal(await firstEnded, 0);
  } finally {
    try {
      process.kill(-first.pid, 'SIGKILL');
    } catch {
      // already ended
    }
    rmSync(root, { recursive: true, force: true });
  }
});
