// The ordered log of requests the services received, read back by tests through the
// control interface. Kept in memory and only in test mode.
import { createHash } from 'node:crypto';
import { isJsonType, readBody } from './http.mjs';

const MAX_ENTRIES = 5000;

/** A request body as the log shows it: parsed JSON for JSON requests, else its size and digest. */
export function summariseBody(contentType, body) {
  if (!body || body.length === 0) return null;
  if (isJsonType(contentType)) {
    try {
      return JSON.parse(body.toString('utf8'));
    } catch { /* logged as bytes below */ }
  }
  return { size: body.length, sha256: createHash('sha256').update(body).digest('hex') };
}

export class RequestLog {
  #entries = [];

  constructor({ enabled }) {
    this.enabled = enabled;
  }

  /** Records a request in arrival order; the caller fills `body` once it has read it. */
  record(service, req, url) {
    const entry = {
      service,
      method: req.method,
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      headers: { ...req.headers },
      body: null,
    };
    if (this.enabled) {
      this.#entries.push(entry);
      if (this.#entries.length > MAX_ENTRIES) this.#entries.shift();
    }
    return entry;
  }

  list(service) {
    return this.#entries.filter((e) => !service || e.service === service);
  }

  clear() {
    this.#entries = [];
  }
}

/** Reads a small request body whole (refusing more than `limit` bytes) and logs it. */
export async function readLoggedBody(req, entry, limit) {
  const body = await readBody(req, limit);
  entry.body = summariseBody(req.headers['content-type'], body);
  return body;
}
