// Lengths of the stand-in buffers made for songs the platform cannot decode, and the buffers.

export const PLACEHOLDER_RATE = 44100;
const BYTES_PER_SECOND = 176400; // 16-bit stereo at 44100 Hz
const MIN_ESTIMATE_SECONDS = 30;
const NARROW_WINDOW_PX = 768;

/** Longest placeholder in seconds: shorter on narrow windows to spare memory. */
export function placeholderCapSeconds(innerWidth) {
  return innerWidth <= NARROW_WINDOW_PX ? 300 : 1800;
}

/** Estimated length in seconds of an undecodable file of this size. */
export function estimateFallbackSeconds(sizeBytes, innerWidth) {
  const guess = Math.max(MIN_ESTIMATE_SECONDS, (Number(sizeBytes) || 0) / BYTES_PER_SECOND);
  return Math.min(guess, placeholderCapSeconds(innerWidth));
}

/** Frames of a 44100 Hz placeholder lasting this many seconds. */
export function placeholderFrames(seconds) {
  return Math.floor(seconds * PLACEHOLDER_RATE);
}

/** A silent 2-channel 44100 Hz buffer of `frames` frames. */
export function silentPlaceholder(frames) {
  return new AudioBuffer({ numberOfChannels: 2, length: frames, sampleRate: PLACEHOLDER_RATE });
}
