// Asks an off-screen audio element whether the platform can read a file's metadata.

/**
 * Loads the file into a new audio element (metadata preload) on an object URL. Resolves once
 * with { outcome: 'metadata' | 'error' | 'timeout', audio, url }; the first event counts. The
 * caller owns the element and the URL (revoke it when the element is not kept).
 */
export function probeAudioMetadata(file, { timeoutMs, crossOrigin = null }) {
  return new Promise((resolve) => {
    const url = URL.createObjectURL(file);
    const audio = new Audio();
    audio.preload = 'metadata';
    if (crossOrigin) audio.crossOrigin = crossOrigin;
    let timer = null;
    const finish = (outcome) => {
      clearTimeout(timer);
      audio.removeEventListener('loadedmetadata', onMetadata);
      audio.removeEventListener('error', onError);
      resolve({ outcome, audio, url });
    };
    const onMetadata = () => finish('metadata');
    const onError = () => finish('error');
    audio.addEventListener('loadedmetadata', onMetadata);
    audio.addEventListener('error', onError);
    timer = setTimeout(() => finish('timeout'), timeoutMs);
    audio.src = url;
  });
}

/** Stops an element that is not kept and releases its object URL. */
export function discardProbe({ audio, url }) {
  audio.removeAttribute('src');
  audio.load();
  URL.revokeObjectURL(url);
}
