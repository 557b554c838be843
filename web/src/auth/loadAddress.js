// The address the page was loaded with. The auth client clears the fragment once it has
// taken the tokens up, which can happen before the start-up code looks.

const LOADED = Object.freeze({ search: window.location.search, hash: window.location.hash });

/** The page's address as loaded: {search, hash}. */
export const loadedAddress = () => LOADED;

/** Replaces the current history entry by the page's origin and path, without reloading. */
export function cleanAddress() {
  window.history.replaceState(null, '', window.location.origin + window.location.pathname);
}
