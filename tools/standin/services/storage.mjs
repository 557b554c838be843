// Object storage: one bucket host form per address. Presigned PUT on the upload
// bucket, GET and HEAD everywhere, with the bucket's CORS rules for the page's origin.
import { createHash } from 'node:crypto';
import { answerPreflight, corsHeaders, keyFromPath, send, sendXmlError } from '../lib/http.mjs';
import { serveObject, EXPOSED_HEADERS } from '../lib/serveObject.mjs';

const CORS_RULE = { methods: ['GET', 'HEAD', 'PUT'], headers: ['content-type'] };

/** Reads and discards a request body, logging its size and digest. */
async function drain(req, entry) {
  const hash = createHash('sha256');
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    hash.update(chunk);
  }
  entry.body = size ? { size, sha256: hash.digest('hex') } : null;
}

/** Closes the connection once the first bytes of the body have arrived. */
function dropMidUpload(req) {
  const cut = () => req.socket.destroy();
  req.once('data', cut);
  req.once('end', cut);
}

export function createStorage(ctx, { bucket, host }) {
  const allowedOrigin = ctx.addresses.webOrigin;

  async function put(req, res, url, key, entry, cors) {
    const steered = ctx.steering.take('upload');
    if (steered?.drop) return dropMidUpload(req);
    if (steered) {
      await drain(req, entry);
      return send(res, steered.status, steered.body, cors);
    }
    // Only the upload bucket hands out upload addresses; the others are written by jobs.
    const denied = bucket !== 'uploads'
      ? { code: 'AccessDenied', message: 'Access Denied' }
      : ctx.signer.verify({ host, key, contentType: req.headers['content-type'], query: url.searchParams });
    if (denied) {
      await drain(req, entry);
      return sendXmlError(res, 403, denied.code, denied.message, cors);
    }
    if (Number(req.headers['content-length']) > ctx.maxUploadBytes) {
      res.on('finish', () => req.destroy());
      return sendXmlError(res, 413, 'EntityTooLarge', 'Your proposed upload exceeds the maximum allowed size', cors);
    }
    try {
      const meta = await ctx.store.put(bucket, key, req, {
        contentType: req.headers['content-type'],
        maxBytes: ctx.maxUploadBytes,
      });
      entry.body = { size: meta.size, sha256: meta.sha256 };
      send(res, 200, null, { ...cors, ETag: `"${meta.etag}"` });
    } catch (error) {
      if (error.status !== 413) throw error;
      res.on('finish', () => req.destroy());
      sendXmlError(res, 413, 'EntityTooLarge', 'Your proposed upload exceeds the maximum allowed size', cors);
    }
  }

  return async (req, res, url) => {
    const entry = ctx.log.record('storage', req, url);
    if (req.method === 'OPTIONS') return answerPreflight(req, res, { allowedOrigin, ...CORS_RULE });
    const cors = corsHeaders(req, allowedOrigin, EXPOSED_HEADERS);
    const key = keyFromPath(url.pathname);
    if (!key) return sendXmlError(res, 400, 'InvalidURI', 'Could not parse the specified URI', cors);
    if (req.method === 'PUT') return put(req, res, url, key, entry, cors);
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      return sendXmlError(res, 405, 'MethodNotAllowed', 'The specified method is not allowed', cors);
    }
    const object = await ctx.store.stat(bucket, key);
    if (!object) return sendXmlError(res, 404, 'NoSuchKey', 'The specified key does not exist.', cors);
    await serveObject(req, res, object, cors);
  };
}
