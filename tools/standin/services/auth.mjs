// The auth and database service. Not played yet: every request is answered 404, so a
// page that reaches it fails visibly instead of hanging.
import { sendJson } from '../lib/http.mjs';

export function createAuth(ctx) {
  return async (req, res, url) => {
    ctx.log.record('auth', req, url);
    sendJson(res, 404, { message: 'The auth service is not available in the stand-in yet' });
  };
}
