// Giving the memory of bytes that are no longer needed back at once. A page that drops its last
// reference to a large array leaves it to the garbage collector, which may let hundreds of MiB
// of them wait (the more the page holds, the longer it waits); a detached buffer is freed now.

const canDetach = typeof ArrayBuffer.prototype.transfer === 'function';

/**
 * Frees the memory of `view`'s buffer when the view spans all of it and nothing else can share
 * it (not resizable, not shared); the view and any other view of it read as empty afterwards.
 * Elsewhere, and where buffers cannot be detached, the collector frees it in its own time.
 */
export function releaseBytes(view) {
  const buffer = view?.buffer;
  if (!canDetach || !(buffer instanceof ArrayBuffer) || buffer.detached || buffer.resizable) return;
  if (view.byteOffset !== 0 || view.byteLength !== buffer.byteLength || buffer.byteLength === 0) return;
  buffer.transfer(0);
}
