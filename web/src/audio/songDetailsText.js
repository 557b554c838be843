// Texts of the loaded song's details: time, size and sample rate.

/** Minutes, a colon and two digits of seconds; no hours. Unknown or negative times give "0:00". */
export function formatTime(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0) return '0:00';
  const minutes = Math.floor(seconds / 60);
  const rest = Math.floor(seconds % 60);
  return `${minutes}:${String(rest).padStart(2, '0')}`;
}

/** The size in MiB with one decimal: 5 242 880 bytes give "5.0 MB". */
export function formatFileSize(bytes) {
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

/** The header's rate in kHz with one decimal, or the buffer's when the header told no usable rate. */
export function formatSampleRate(headerRate, bufferRate) {
  const rate = Number.isFinite(headerRate) && headerRate > 0 ? headerRate : bufferRate;
  return `${(rate / 1000).toFixed(1)} kHz`;
}
