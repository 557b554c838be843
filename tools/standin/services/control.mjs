// The control interface (test mode only): reset, steer and read back what the
// services received and stored.
import { HttpError, parseJsonBody, readBody, sendJson } from '../lib/http.mjs';
import { BUCKETS } from '../addresses.mjs';
import { authControlRoutes } from '../auth/control.mjs';

const SERVICES = ['backend', 'storage', 'cdn', 'gpu', 'auth'];

export function createControl(ctx) {
  const routes = {
    'POST /__control/reset': async () => {
      ctx.steering.reset();
      ctx.log.clear();
      ctx.auth.reset();
      return { ok: true };
    },
    'POST /__control/steer': async (req) => ctx.steering.set(parseJsonBody(await readBody(req, 1 << 20))),
    'GET /__control/steer': async () => ctx.steering.snapshot(),
    'GET /__control/requests': async (req, url) => {
      const service = url.searchParams.get('service');
      if (service && !SERVICES.includes(service)) throw new HttpError(400, `service must be one of ${SERVICES.join(', ')}`);
      return ctx.log.list(service);
    },
    'GET /__control/objects': async (req, url) => {
      const bucket = url.searchParams.get('bucket');
      if (bucket && !BUCKETS.includes(bucket)) throw new HttpError(400, `bucket must be one of ${BUCKETS.join(', ')}`);
      return ctx.store.list(bucket);
    },
    ...authControlRoutes(ctx.auth),
  };

  return async (req, res, url) => {
    const route = routes[`${req.method} ${url.pathname}`];
    if (!route) throw new HttpError(404, `No control route ${req.method} ${url.pathname}`);
    sendJson(res, 200, await route(req, url));
  };
}
