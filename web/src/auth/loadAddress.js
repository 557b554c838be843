// The address the page was loaded with. The auth client clears the fragment once it has
// taken the tokens up, which can happen before the start-up code looks: the first look
// gets the address as loaded, every later one the address as it then is.

const LOADED = Object.freeze({ search: window.location.search, hash: window.location.hash });
let taken = false;

/** The page's address as loaded: {search, hash}. */
export const loadedAddress = () => LOADED;

/** The address as loaded on the first call, the current one on every later call. */
export function takeAddress() {
  if (taken) return { search: window.location.search, hash: window.location.hash };
  taken = true;
  return LOADED;
}

/** Replaces the current history entry by the page's origin and path, without reloading. */
export function cleanAddress() {
  window.history.replaceState(null, '', window.location.origin + window.location.pathname);
}
