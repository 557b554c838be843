// Small HTTP helpers shared by the services: answers, body reading, CORS, Range.

/** An error that becomes an HTTP answer with this status and JSON body. */
export class HttpError extends Error {
  constructor(status, message, body = { message }) {
    super(message);
    this.status = status;
    this.body = body;
  }
}

/** Sends a body: null/undefined -> none, string or Buffer -> as is, anything else -> JSON. */
export function send(res, status, body, headers = {}) {
  let payload = null;
  let type = null;
  if (typeof body === 'string') [payload, type] = [body, 'text/plain; charset=utf-8'];
  else if (Buffer.isBuffer(body)) [payload, type] = [body, 'application/octet-stream'];
  else if (body !== null && body !== undefined) [payload, type] = [JSON.stringify(body), 'application/json'];
  const all = { ...headers };
  if (payload !== null && !hasHeader(all, 'content-type')) all['Content-Type'] = type;
  // 204 and 304 answers carry no body and so no length either.
  if (status !== 204 && status !== 304) all['Content-Length'] = payload === null ? 0 : Buffer.byteLength(payload);
  res.writeHead(status, all);
  res.end(payload ?? undefined);
}

export const sendJson = (res, status, value, headers = {}) => send(res, status, value ?? null, headers);

/** An S3-style XML error document. */
export function sendXmlError(res, status, code, message, headers = {}) {
  const xml = `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code><Message>${escapeXml(message)}</Message></Error>`;
  send(res, status, xml, { ...headers, 'Content-Type': 'application/xml' });
}

function escapeXml(text) {
  return text.replace(/[<>&'"]/g, (c) => `&#${c.charCodeAt(0)};`);
}

function hasHeader(headers, name) {
  return Object.keys(headers).some((k) => k.toLowerCase() === name);
}

/** Reads a whole request body into memory, refusing more than `limit` bytes with 413. */
export async function readBody(req, limit) {
  const declared = Number(req.headers['content-length']);
  if (declared > limit) throw new HttpError(413, `Request body larger than ${limit} bytes`);
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > limit) throw new HttpError(413, `Request body larger than ${limit} bytes`);
    chunks.push(chunk);
  }
  return Buffer.concat(chunks);
}

export function isJsonType(contentType) {
  return /^application\/(?:[\w.+-]+\+)?json\s*(?:;|$)/i.test(contentType ?? '');
}

/** Parses a JSON request body or fails with 400 and a clear message. */
export function parseJsonBody(body) {
  if (body.length === 0) throw new HttpError(400, 'Request body must be a JSON object');
  try {
    return JSON.parse(body.toString('utf8'));
  } catch {
    throw new HttpError(400, 'Request body is not valid JSON');
  }
}

/** CORS headers for an answer to `req` when its origin is the allowed one, else none. */
export function corsHeaders(req, allowedOrigin, expose = []) {
  const origin = req.headers.origin;
  const headers = { Vary: 'Origin' };
  if (origin && origin === allowedOrigin) {
    headers['Access-Control-Allow-Origin'] = origin;
    if (expose.length) headers['Access-Control-Expose-Headers'] = expose.join(', ');
  }
  return headers;
}

/**
 * Answers a CORS preflight: 204 when the origin, method and every requested header are
 * allowed, otherwise 403 without CORS headers (the browser then refuses the request).
 */
export function answerPreflight(req, res, { allowedOrigin, methods, headers }) {
  const origin = req.headers.origin;
  const method = req.headers['access-control-request-method'];
  const requested = (req.headers['access-control-request-headers'] ?? '')
    .split(',').map((h) => h.trim().toLowerCase()).filter(Boolean);
  const vary = { Vary: 'Origin, Access-Control-Request-Method, Access-Control-Request-Headers' };
  if (!origin || origin !== allowedOrigin || !methods.includes(method)
      || !requested.every((h) => headers.includes(h))) {
    send(res, 403, 'CORS request not allowed', vary);
    return;
  }
  send(res, 204, null, {
    ...vary,
    'Access-Control-Allow-Origin': origin,
    'Access-Control-Allow-Methods': methods.join(', '),
    'Access-Control-Allow-Headers': headers.join(', '),
    'Access-Control-Max-Age': '600',
  });
}

/**
 * Reads a Range header against a size: null when the whole body is to be sent (no header,
 * not a single byte range, or malformed), 'unsatisfiable', or {start, end} (inclusive).
 */
export function parseRange(header, size) {
  if (!header) return null;
  const m = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!m || (m[1] === '' && m[2] === '')) return null;
  if (m[1] === '') {
    const suffix = Number(m[2]);
    if (suffix === 0 || size === 0) return 'unsatisfiable';
    return { start: Math.max(0, size - suffix), end: size - 1 };
  }
  const start = Number(m[1]);
  const end = m[2] === '' ? size - 1 : Math.min(Number(m[2]), size - 1);
  if (m[2] !== '' && Number(m[2]) < start) return null;
  if (start >= size) return 'unsatisfiable';
  return { start, end };
}

/** Decodes a URL path into an object key; null when it is malformed. */
export function keyFromPath(pathname) {
  try {
    return decodeURIComponent(pathname.replace(/^\/+/, ''));
  } catch {
    return null;
  }
}
