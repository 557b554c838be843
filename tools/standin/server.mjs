#!/usr/bin/env node
// node tools/standin/server.mjs [--test-mode] [--data-dir DIR] [--verbose]
// Starts the local stand-in of the hosted services on QUILL_PORT (see README.md).
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { portFromEnv } from './addresses.mjs';
import { loadSecrets } from './secrets.mjs';
import { REPO_ROOT } from './repoRoot.mjs';
import { MAILBOX_PATH } from './services/web.mjs';
import { startStandin } from './standin.mjs';

function fail(message) {
  console.error(`stand-in: ${message}`);
  process.exit(1);
}

let args;
try {
  args = parseArgs({
    options: {
      'test-mode': { type: 'boolean', default: false },
      'data-dir': { type: 'string' },
      verbose: { type: 'boolean', default: false },
    },
  }).values;
} catch (error) {
  fail(`${error.message}\nusage: node tools/standin/server.mjs [--test-mode] [--data-dir DIR] [--verbose]`);
}
const testMode = args['test-mode'];

// Test runs start from an empty store unless told otherwise; the store of a
// development run stays between runs.
let dataDir = args['data-dir'] && path.resolve(args['data-dir']);
let tempDir = null;
if (!dataDir && testMode) dataDir = tempDir = mkdtempSync(path.join(os.tmpdir(), 'quill-standin-'));
dataDir ??= path.join(REPO_ROOT, '.standin-data');

let standin;
try {
  const port = portFromEnv();
  const runpodApiKey = process.env.QUILL_RUNPOD_API_KEY || loadSecrets().QUILL_RUNPOD_API_KEY;
  const authJwtSecret = process.env.QUILL_AUTH_JWT_SECRET || loadSecrets().QUILL_AUTH_JWT_SECRET;
  standin = await startStandin({ port, testMode, dataDir, runpodApiKey, authJwtSecret, verbose: args.verbose || !testMode });
} catch (error) {
  if (tempDir) rmSync(tempDir, { recursive: true, force: true });
  fail(error.message);
}

const { addresses } = standin;
console.log(`stand-in${testMode ? ' (test mode)' : ''}: page at ${addresses.webOrigin}/, `
  + `GPU jobs at ${addresses.backendUrl}, CDN at http://${addresses.cdnHost}, data in ${dataDir}, `
  + `e-mails sent at ${addresses.webOrigin}${MAILBOX_PATH}`);

let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  await standin.close();
  if (tempDir) rmSync(tempDir, { recursive: true, force: true });
  process.exit(0);
}
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
