// Browser tests' handle on the local stand-in (started in test mode by tools/test.sh):
// its addresses, and a client of its control interface. Importing `test` from here
// instead of @playwright/test resets the stand-in before every test.
import { test as base, expect } from '@playwright/test';

const env = process.env;
const port = env.QUILL_PORT ?? '8787';

/** The stand-in's addresses, as the page was built with them. */
export const addresses = Object.freeze({
  webOrigin: env.QUILL_WEB_ORIGIN ?? `http://127.0.0.1:${port}`,
  backendUrl: env.QUILL_BACKEND_URL ?? `http://127.0.0.3:${port}/v2/standin-demucs/run`,
  cdnHost: env.QUILL_CDN_HOST ?? `127.0.0.9:${port}`,
  storageHosts: Object.freeze((env.QUILL_STORAGE_HOSTS ?? '').split(',').filter(Boolean)),
  runpodApiKey: env.QUILL_RUNPOD_API_KEY ?? '',
});

async function control(method, path, body) {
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
