// The auth and database service: /auth/v1 (accounts and sessions) and /rest/v1 (the
// tables), behind the gateway's checks: CORS for the page's origin and the public key.
import { answerPreflight, corsHeaders, HttpError, sendJson } from '../lib/http.mjs';
import { AuthError } from '../auth/accounts.mjs';
import { createGoTrue, OPEN_ROUTES } from '../auth/gotrue.mjs';
import { verifyJwt } from '../auth/jwt.mjs';
import { createRest } from '../auth/rest.mjs';
import { DbError } from '../auth/tables.mjs';

/** What the client library sends (its own headers and PostgREST's). */
export const CORS_RULE = Object.freeze({
  methods: ['GET', 'HEAD', 'POST', 'PUT', 'PATCH'],
  headers: ['apikey', 'authorization', 'x-client-info', 'x-supabase-api-version', 'content-type',
    'prefer', 'accept-profile', 'content-profile'],
});
const EXPOSED_HEADERS = ['Content-Range', 'X-Supabase-Api-Version'];
const API_VERSION = { 'X-Supabase-Api-Version': '2024-01-01' };

function bearerOf(req) {
  const m = /^Bearer\s+(\S+)$/i.exec(req.headers.authorization ?? '');
  return m ? m[1] : null;
}

/** The gateway's check of the public key, in the `apikey` header or query parameter. */
function checkApiKey(req, url, secret) {
  const key = req.headers.apikey ?? url.searchParams.get('apikey');
  if (!key) {
    throw new HttpError(401, 'No API key found in request', {
      message: 'No API key found in request', hint: 'No `apikey` request header or url param was found.',
    });
  }
  if (verifyJwt(key, secret)?.role !== 'anon') {
    throw new HttpError(401, 'Invalid API key', {
      message: 'Invalid API key', hint: 'Double check your Supabase `anon` or `service_role` API key.',
    });
  }
}

/**
 * The database's caller: `{id, operator}` for a signed-in user (an operator by the role the
 * server put in the token's app_metadata), null when signed out; throws for a bad token.
 */
function restCaller(accounts, bearer) {
  if (!bearer) return null;
  const caller = accounts.caller(bearer);
  if (!caller || caller.ended) throw new DbError(401, 'PGRST301', 'JWT expired or invalid');
  if (!caller.user) return null;
  return { id: caller.user.id, operator: caller.claims.app_metadata?.role === 'operator' };
}

export function createAuth(ctx) {
  const { accounts, tables, secret, redirectTarget } = ctx.auth;
  const allowedOrigin = ctx.addresses.webOrigin;
  const gotrue = createGoTrue({ accounts, redirectTarget });
  const rest = createRest({ tables });

  return async (req, res, url) => {
    const entry = ctx.log.record('auth', req, url);
    if (req.method === 'OPTIONS') return answerPreflight(req, res, { allowedOrigin, ...CORS_RULE });
    const headers = { ...corsHeaders(req, allowedOrigin, EXPOSED_HEADERS), ...API_VERSION };
    const context = { entry, headers, bearer: bearerOf(req) };
    try {
      const isAuth = url.pathname.startsWith('/auth/v1/');
      if (!isAuth && !url.pathname.startsWith('/rest/v1/')) throw new HttpError(404, 'no Route matched with those values');
      if (!OPEN_ROUTES.has(`${req.method} ${url.pathname}`)) checkApiKey(req, url, secret);
      if (isAuth) return await gotrue(req, res, url, context);
      return await rest(req, res, url, { ...context, caller: restCaller(accounts, context.bearer) });
    } catch (error) {
      if (res.headersSent) throw error;
      if (error instanceof AuthError) return sendJson(res, error.status, { code: error.code, message: error.message }, headers);
      if (error instanceof DbError || error instanceof HttpError) return sendJson(res, error.status, error.body, headers);
      throw error;
    }
  };
}
