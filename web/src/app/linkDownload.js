// Hands a Blob to the platform as a file download through a temporary link.

/** How long an object address stays valid after its link was clicked. */
const REVOKE_AFTER_MS = 120_000;

/**
 * Saves `blob` as `fileName` by clicking a hidden link. The object address outlives the click:
 * the desktop host asks where to save first, and the download reads the address after that.
 */
export function saveBlobAs(blob, fileName) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.append(link);
  try {
    link.click();
  } finally {
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
  }
}
