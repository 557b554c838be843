// The service's own back-end on the web origin: hands out presigned upload addresses.
import { randomBytes } from 'node:crypto';
import { HttpError, isJsonType, parseJsonBody, send, sendJson } from '../lib/http.mjs';
import { readLoggedBody } from '../lib/requestLog.mjs';
import { createSubSeparation, isSubSeparationPath } from './subSeparation.mjs';

const JSON_LIMIT = 1 << 20;
const MAX_NAME = 120;

/** Turns a user's file name into the last segment of an object key: no path, plain characters. */
export function cleanFileName(fileName) {
  // Accented letters keep their base letter; anything else outside [A-Za-z0-9._-] becomes "_".
  const base = fileName.split(/[\\/]/).pop().normalize('NFKD').replace(/[\u0300-\u036f]/g, '');
  const clean = base.replace(/[^A-Za-z0-9._-]+/g, '_');
  const ext = (/\.[A-Za-z0-9]{1,10}$/.exec(clean) ?? [''])[0];
  const stem = clean.slice(0, clean.length - ext.length).replace(/^[._]+/, '').slice(0, MAX_NAME - ext.length);
  return (stem || 'upload') + ext;
}

/** A fresh object key for an upload of `fileName`. */
export function uploadKeyFor(fileName, now = Date.now()) {
  return `uploads/${now}-${randomBytes(4).toString('hex')}/${cleanFileName(fileName)}`;
}

function readUploadRequest(req, body) {
  if (!isJsonType(req.headers['content-type'])) throw new HttpError(400, 'Content-Type must be application/json');
  const input = parseJsonBody(body);
  if (input === null || typeof input !== 'object' || Array.isArray(input)) {
    throw new HttpError(400, 'Request body must be a JSON object {fileName, fileType}');
  }
  for (const field of ['fileName', 'fileType']) {
    if (typeof input[field] !== 'string' || input[field].trim() === '') {
      throw new HttpError(400, `${field} must be a non-empty text`);
    }
  }
  if (input.fileName.length > 1024) throw new HttpError(400, 'fileName is too long');
  // The type is signed into the address and must come back verbatim as the PUT's header.
  if (!/^[\w.+-]+\/[\w.+-]+(?:\s*;[\x20-\x7e]*)?$/.test(input.fileType) || input.fileType.length > 255) {
    throw new HttpError(400, 'fileType must be a media type such as audio/wav');
  }
  return input;
}

export function createBackend(ctx) {
  const uploadHost = ctx.addresses.storageHost('uploads', 'regional');
  const subSeparation = createSubSeparation(ctx);

  async function uploadUrl(req, res, entry) {
    if (req.method !== 'POST') throw new HttpError(405, 'Use POST');
    const body = await readLoggedBody(req, entry, JSON_LIMIT);
    const steered = ctx.steering.take('uploadUrl');
    if (steered) return send(res, steered.status, steered.body);
    const { fileName, fileType } = readUploadRequest(req, body);
    const key = uploadKeyFor(fileName);
    sendJson(res, 200, {
      uploadUrl: ctx.signer.presign({ host: uploadHost, key, contentType: fileType }),
      publicUrl: `http://${uploadHost}/${key}`,
    });
  }

  return async (req, res, url) => {
    const entry = ctx.log.record('backend', req, url);
    if (url.pathname === '/api/get-s3-upload-url') return uploadUrl(req, res, entry);
    if (isSubSeparationPath(url.pathname)) return subSeparation(req, res, url, entry);
    throw new HttpError(404, `No back-end route ${url.pathname}`);
  };
}
