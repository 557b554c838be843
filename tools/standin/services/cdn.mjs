// The CDN in front of every bucket: GET and HEAD of any stored object by its key,
// cacheable, with byte ranges and CORS for the page's origin.
import { answerPreflight, corsHeaders, keyFromPath, sendXmlError } from '../lib/http.mjs';
import { serveObject, EXPOSED_HEADERS } from '../lib/serveObject.mjs';

const CORS_RULE = { methods: ['GET', 'HEAD'], headers: ['range'] };

export function createCdn(ctx) {
  const allowedOrigin = ctx.addresses.webOrigin;
  return async (req, res, url) => {
    ctx.log.record('cdn', req, url);
    if (req.method === 'OPTIONS') return answerPreflight(req, res, { allowedOrigin, ...CORS_RULE });
    const cors = corsHeaders(req, allowedOrigin, EXPOSED_HEADERS);
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      return sendXmlError(res, 405, 'MethodNotAllowed', 'The specified method is not allowed', cors);
    }
    const key = keyFromPath(url.pathname);
    const object = key && await ctx.store.find(key);
    if (!object) return sendXmlError(res, 404, 'NoSuchKey', 'The specified key does not exist.', cors);
    // Keys never change content (each carries a fresh id), so caches may keep them.
    await serveObject(req, res, object, { ...cors, 'Cache-Control': 'public, max-age=31536000, immutable' });
  };
}
