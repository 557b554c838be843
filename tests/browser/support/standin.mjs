// Browser tests' handle on the local stand-in (started in test mode by tools/test.sh):
// its addresses, and a client of its control interface. Importing `test` from here
// instead of @playwright/test resets the stand-in before every test.
import { test as base, expect } from '@playwright/test';
import { DEFAULT_PORT, addressesFor } from '../../../tools/standin/addresses.mjs';

const env = process.env;
const layout = addressesFor(Number(env.QUILL_PORT ?? DEFAULT_PORT));

/** The stand-in's addresses, as the page was built with them (env.sh exports them). */
export const addresses = Object.freeze({
  webOrigin: env.QUILL_WEB_ORIGIN || layout.webOrigin,
  backendUrl: env.QUILL_BACKEND_URL || layout.backendUrl,
  authUrl: env.QUILL_SUPABASE_URL || layout.authUrl,
  cdnHost: env.QUILL_CDN_HOST || layout.cdnHost,
  storageHosts: Object.freeze(env.QUILL_STORAGE_HOSTS ? env.QUILL_STORAGE_HOSTS.split(',') : layout.storageHosts),
  runpodApiKey: env.QUILL_RUNPOD_API_KEY ?? '',
});

/** One call of the stand-in's control interface; resolves with its JSON answer. */
export async function control(method, path, body) {
  const res = await fetch(`${addresses.webOrigin}/__control/${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await res.json().catch(() => null);
  if (!res.ok) throw new Error(`stand-in control ${method} ${path}: ${res.status} ${answer?.message ?? ''}`);
  return answer;
}

/** Forgets steering and the request log (stored objects stay). */
export const reset = () => control('POST', 'reset');

/** Steers what the services do next; see tools/standin/README.md ("Steering"). */
export const steer = (rules) => control('POST', 'steer', rules);

/** Requests the services received, in order; `service` is backend, storage, cdn, gpu or auth. */
export const requests = (service) => control('GET', `requests${service ? `?service=${service}` : ''}`);

/** Stored objects' metadata ({bucket, key, size, contentType, etag, sha256}). */
export const objects = (bucket) => control('GET', `objects${bucket ? `?bucket=${bucket}` : ''}`);

/** The storage-to-CDN rewrite the page applies, for checking its results. */
export function toCdn(address) {
  const url = new URL(address);
  if (addresses.storageHosts.includes(url.host)) url.host = addresses.cdnHost;
  return url.toString();
}

export const test = base.extend({
  standin: [async ({}, use) => {
    await reset();
    await use({ addresses, reset, steer, requests, objects });
  }, { auto: true }],
});

export { expect };
