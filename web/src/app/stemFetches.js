// One request and one Blob per stem address: the drumless mix, the stem cache, the background
// preload, the players and the downloads all ask here, and a later asker awaits the first
// request. Each asker keeps its own rules about which run its result belongs to.

const fetches = new Map(); // address -> Promise<Blob>

/**
 * The stem file at `url` as a Blob, fetched once; rejects on a network failure or a status that
 * is not OK ("HTTP error! status: " and the code). A failed address is asked again next time.
 */
export function fetchStemBlob(url) {
  let pending = fetches.get(url);
  if (!pending) {
    pending = fetch(url, { mode: 'cors', cache: 'force-cache' }).then((response) => {
      if (!response.ok) throw new Error(`HTTP error! status: ${response.status}`);
      return response.blob();
    });
    pending.catch(() => {
      if (fetches.get(url) === pending) fetches.delete(url);
    });
    fetches.set(url, pending);
  }
  return pending;
}

/** True while the address is being fetched or its Blob is held. */
export function isStemFetched(url) {
  return fetches.has(url);
}

/** Drops every held Blob (a new run's stems have new addresses); pending askers still get theirs. */
export function forgetStemFetches() {
  fetches.clear();
}

/** Starts fetching every address of a stem map, so that later askers find the request running. */
export function startStemFetches(stems) {
  for (const url of Object.values(stems ?? {})) {
    if (typeof url === 'string' && url) fetchStemBlob(url).catch(() => {}); // each asker sees its own failure
  }
}
