// The auth routes under /auth/v1, answered as the hosted auth service answers the client
// library: JSON sessions and users, {code, message} errors, and the browser redirects of
// e-mail links (/verify) and social sign-in (/authorize) with the tokens in the fragment.
import { parseJsonBody, sendJson } from '../lib/http.mjs';
import { readLoggedBody } from '../lib/requestLog.mjs';
import { AuthError } from './accounts.mjs';

const JSON_LIMIT = 64 * 1024;
const LINK_TYPES = ['signup', 'recovery', 'invite', 'magiclink', 'email'];

/** Routes reached by a browser navigation, which carries no public key. */
export const OPEN_ROUTES = new Set(['GET /auth/v1/verify', 'GET /auth/v1/authorize']);

/** The fragment that hands a session back to the page. */
function sessionFragment(session, extra = {}) {
  return new URLSearchParams({
    access_token: session.access_token,
    expires_at: String(session.expires_at),
    expires_in: String(session.expires_in),
    ...extra,
    refresh_token: session.refresh_token,
    token_type: session.token_type,
  }).toString();
}


/**
 * The auth routes. `redirectTarget(text)` answers where a redirect may go: the requested
 * address when it is allowed, else the site's own address.
 */
export function createGoTrue({ accounts, redirectTarget }) {
  async function jsonBody(req, entry) {
    const value = parseJsonBody(await readLoggedBody(req, entry, JSON_LIMIT));
    // The request log is read back by tests; passwords never go into it.
    if (entry.body && typeof entry.body === 'object' && 'password' in entry.body) entry.body.password = '[redacted]';
    if (value === null || typeof value !== 'object' || Array.isArray(value)) {
      throw new AuthError(400, 'validation_failed', 'Request body must be a JSON object');
    }
    return value;
  }

  function signedIn(bearer) {
    if (!bearer) throw new AuthError(401, 'no_authorization', 'This endpoint requires a valid Bearer token');
    const caller = accounts.caller(bearer);
    if (caller?.ended) throw new AuthError(403, 'session_not_found', 'Session from session_id claim in JWT does not exist');
    if (!caller?.user) throw new AuthError(403, 'bad_jwt', 'invalid JWT: unable to parse or verify signature, token is expired');
    return caller;
  }

  const routes = {
    'POST /auth/v1/signup': async (req, url, { entry }) => {
      const body = await jsonBody(req, entry);
      const redirectTo = redirectTarget(url.searchParams.get('redirect_to'));
      return [200, await accounts.signUp({ ...body, redirectTo })];
    },
    'POST /auth/v1/token': async (req, url, { entry }) => {
      const grant = url.searchParams.get('grant_type');
      const body = await jsonBody(req, entry);
      if (grant === 'password') return [200, await accounts.signInWithPassword(body)];
      if (grant === 'refresh_token') return [200, accounts.refresh(body.refresh_token)];
      throw new AuthError(400, 'validation_failed', 'unsupported_grant_type');
    },
    'GET /auth/v1/user': async (req, url, { bearer }) => [200, accounts.publicUser(signedIn(bearer).user)],
    'PUT /auth/v1/user': async (req, url, { entry, bearer }) => {
      const caller = signedIn(bearer);
      return [200, await accounts.updateUser(caller.user, await jsonBody(req, entry))];
    },
    'POST /auth/v1/logout': async (req, url, { bearer }) => {
      accounts.logout(signedIn(bearer), url.searchParams.get('scope') ?? 'global');
      return [204, null];
    },
    'POST /auth/v1/recover': async (req, url, { entry }) => {
      const body = await jsonBody(req, entry);
      accounts.recover(body.email, redirectTarget(url.searchParams.get('redirect_to')));
      return [200, {}];
    },
    'GET /auth/v1/verify': async (req, url) => {
      const target = redirectTarget(url.searchParams.get('redirect_to'));
      const type = url.searchParams.get('type');
      let fragment;
      try {
        if (!LINK_TYPES.includes(type)) throw new AuthError(403, 'otp_expired', 'Email link is invalid or has expired');
        fragment = sessionFragment(accounts.verify(url.searchParams.get('token'), type), { type });
      } catch (error) {
        if (!(error instanceof AuthError)) throw error;
        fragment = new URLSearchParams({ error: 'access_denied', error_code: error.code, error_description: error.message }).toString();
      }
      return [303, null, `${target.split('#')[0]}#${fragment}`];
    },
    'GET /auth/v1/authorize': async (req, url) => {
      const target = redirectTarget(url.searchParams.get('redirect_to'));
      const session = accounts.socialSignIn(url.searchParams.get('provider') ?? '');
      const providerToken = `standin-${url.searchParams.get('provider')}-${session.refresh_token}`;
      return [302, null, `${target.split('#')[0]}#${sessionFragment(session, { provider_token: providerToken })}`];
    },
  };

  // Each route answers [status, JSON body or null, redirect address].
  return async (req, res, url, context) => {
    const route = routes[`${req.method} ${url.pathname}`];
    if (!route) throw new AuthError(404, 'not_found', 'Not found');
    const [status, body, location] = await route(req, url, context);
    const headers = location ? { ...context.headers, Location: location, 'Cache-Control': 'no-store' } : context.headers;
    sendJson(res, status, body, headers);
  };
}
