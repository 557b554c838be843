// The address the page was loaded with. The auth client clears the fragment once it has
// taken the tokens up, which can happen before the start-up code looks.

const LOADED = Object.freeze({ search: window.location.search, hash: window.location.hash });

/** The page's address as loaded: {search, hash}. */
export const loadedAddress = () => LOADED;

/** Replaces the current history entry by the page's origin and path, without reloading. */
export function cleanAddress() {
  window.history.replaceState(null, '', window.location.origin + window.location.pathname);
}

/** True when a request's headers carry, as its bearer, the access token in the address's fragment. */
function sendsAddressToken(init) {
  const token = new URLSearchParams(window.location.hash.replace(/^#/, '')).get('access_token');
  return !!token && new Headers(init?.headers).get('Authorization') === `Bearer ${token}`;
}

/**
 * The auth client's fetch: the entry whose address carries a token is cleaned as soon as the
 * service accepts that token, before the client clears the fragment by assignment, which would
 * add a history entry and leave the tokens one entry back.
 */
export async function fetchCleaningAddress(input, init) {
  const response = await fetch(input, init);
  if (response.ok && sendsAddressToken(init)) cleanAddress();
  return response;
}
