// The run's per-stem records (`stemCache`, `stemBlobUrls`) are Maps; a plain object is read too.

/** The entry of `key` in a Map or plain object, or undefined. */
export function mapEntry(collection, key) {
  if (collection instanceof Map) return collection.get(key);
  return collection && Object.hasOwn(collection, key) ? collection[key] : undefined;
}
