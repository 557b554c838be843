// Answers GET and HEAD of a stored object, with validators and single byte ranges.
import { createReadStream } from 'node:fs';
import { pipeline } from 'node:stream/promises';
import { parseRange, send } from './http.mjs';

/** Headers that a page on another origin may read from object answers. */
export const EXPOSED_HEADERS = ['Content-Length', 'Content-Range', 'Accept-Ranges', 'ETag'];

export async function serveObject(req, res, object, extraHeaders = {}) {
  const etag = `"${object.etag}"`;
  const headers = {
    ...extraHeaders,
    'Content-Type': object.contentType || 'application/octet-stream',
    'Accept-Ranges': 'bytes',
    ETag: etag,
    'Last-Modified': object.lastModified,
  };
  if (req.headers['if-none-match'] === etag) {
    send(res, 304, null, headers);
    return;
  }
  const range = parseRange(req.headers.range, object.size);
  if (range === 'unsatisfiable') {
    send(res, 416, null, { ...headers, 'Content-Range': `bytes */${object.size}` });
    return;
  }
  const { start, end } = range ?? { start: 0, end: object.size - 1 };
  const length = Math.max(0, end - start + 1);
  if (range) headers['Content-Range'] = `bytes ${start}-${end}/${object.size}`;
  res.writeHead(range ? 206 : 200, { ...headers, 'Content-Length': length });
  if (req.method === 'HEAD' || length === 0) {
    res.end();
    return;
  }
  await pipeline(createReadStream(object.file, { start, end }), res);
}
