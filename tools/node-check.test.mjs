// The set-up refuses a Node.js older than the one package.json asks for, and says what to install.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

const LIB = path.join(import.meta.dirname, 'lib.sh');
const NEED = /^>=\s*(\d+)$/.exec(JSON.parse(readFileSync(path.join(import.meta.dirname, '..', 'package.json'))).engines.node)[1];

/** Runs require_node with a `node` on PATH that answers `--version` with `version` (none: fails). */
function check(version) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'quill-node-check-'));
  try {
    const fake = path.join(dir, 'node');
    writeFileSync(fake, version ? `#!/bin/sh\necho ${version}\n` : '#!/bin/sh\nexit 127\n');
    chmodSync(fake, 0o755);
    return spawnSync('bash', ['-c', `source '${LIB}' && require_node`], {
      encoding: 'utf8', env: { ...process.env, PATH: `${dir}:/usr/bin:/bin` },
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('the Node.js version check', () => {
  const cases = [
    { version: `v${NEED}.0.0`, ok: true },
    { version: `v${Number(NEED) + 4}.11.2`, ok: true },
    { version: `v${NEED - 2}.19.0`, ok: false, found: `v${NEED - 2}.19.0` },
    { version: 'v9.11.2', ok: false, found: 'v9.11.2' },
    { version: 'not a version', ok: false, found: 'not a version' },
    { version: null, ok: false, found: 'no node on PATH' },
  ];
  for (const c of cases) {
    const run = check(c.version);
    assert.equal(run.status === 0, c.ok, `${c.version}: ${run.stderr}`);
    if (c.ok) continue;
    assert.match(run.stderr, new RegExp(`Node\\.js ${NEED} or newer is needed; found ${c.found}\\.`), c.version);
    assert.match(run.stderr, /Install Node\.js .* or newer/, c.version);
  }
});
