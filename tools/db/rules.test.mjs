// The database's row rules: the access-case table on a throwaway PostgreSQL with
// db/schema.sql and on the stand-in, each step with the same expected outcome.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { STEPS, runSteps } from './accessCases.mjs';
import { loadSchema, postgresBackend, standinBackend } from './backends.mjs';
import { startCluster } from './cluster.mjs';
import { startTestStandin } from '../standin/testkit.mjs';

/** A step named for failure messages, without its long values. */
const label = (step, i) => `step ${i + 1}: ${step.as ?? 'anon'} ${step.op} ${step.table}`;

function assertSteps(outcomes) {
  STEPS.forEach((step, i) => assert.deepEqual(outcomes[i], step.expect, label(step, i)));
}

describe('access cases', () => {
  let cluster;
  let standin;
  before(async () => {
    [cluster, standin] = await Promise.all([startCluster(), startTestStandin()]);
    await loadSchema(cluster);
  });
  after(async () => Promise.all([cluster?.stop(), standin?.stop()]));

  test('on PostgreSQL with the schema', async () => {
    const backend = await postgresBackend(cluster);
    try {
      assertSteps(await runSteps(backend, backend.context));
    } finally {
      await backend.close();
    }
  });

  test('on the stand-in', async () => {
    const backend = await standinBackend(standin);
    assertSteps(await runSteps(backend, backend.context));
  });
});
