// What an address tells about an auth answer that came back in it: the query and the
// fragment read as query-style parameters, and the tests the start-up code makes on them.
// Pure: it reads only the texts it is given.

/** The auth reading of an address's `search` ("?...") and `hash` ("#...") texts. */
export function readAuthAddress(search = '', hash = '') {
  const query = new URLSearchParams(search.replace(/^\?/, ''));
  const fragment = new URLSearchParams(hash.replace(/^#/, ''));
  const inFragment = (name) => fragment.has(name) || hash.includes(name);
  const type = fragment.get('type') ?? query.get('type');
  const description = fragment.get('error_description') ?? query.get('error_description') ?? '';
  const oauthReturn = inFragment('access_token') && (inFragment('provider_token') || type === null);
  const emailConfirmation = !oauthReturn && (query.has('token_hash') || type !== null
    || fragment.has('error_description') || query.has('error_description') || hash.includes('error'));
  return {
    type,
    oauthReturn,
    emailConfirmation,
    passwordReset: type === 'recovery',
    failed: ['error', 'error_description'].some((name) => fragment.has(name) || query.has(name)),
    expired: description.includes('expired'),
    confirmedWithTokens: fragment.has('access_token') || query.has('type'),
    // Tokens or a code came back from a provider rather than from an e-mail link.
    oauthRedirect: (fragment.has('access_token') || fragment.has('provider_token') || query.has('code'))
      && !fragment.has('type'),
    authRedirect: fragment.has('access_token') || fragment.has('provider_token') || type !== null,
  };
}

/** True when `referrer` is the auth service's own e-mail verification address. */
export function cameFromVerification(referrer, serviceUrl) {
  try {
    const from = new URL(referrer);
    return from.origin === new URL(serviceUrl).origin && from.pathname.startsWith('/auth/v1/verify');
  } catch {
    return false;
  }
}

/** True on a phone or tablet, by the browser's user-agent text. */
export const isMobileAgent = (userAgent) => /iphone|ipad|ipod|android/i.test(userAgent ?? '');
