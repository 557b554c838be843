// Sums decoded stems into one signal and keeps the sum from clipping.

/** Output level that a clipping mix is scaled to. */
export const MIX_CEILING = 0.95;

/**
 * Sums planar sources (each an array of Float32Array channels): the result has the longest
 * length and the most channels; a source with fewer channels gives its first channel to the
 * missing ones, a source that has ended gives 0. Answers {channels, peak}. To spare memory the
 * sum is written into a source of that length and channel count when there is one.
 */
export function sumSources(sources) {
  const length = Math.max(0, ...sources.map((s) => s[0]?.length ?? 0));
  const count = Math.max(0, ...sources.map((s) => s.length));
  const base = sources.find((s) => s.length === count && s.every((data) => data.length === length));
  const channels = base ? [...base] : Array.from({ length: count }, () => new Float32Array(length));
  let peak = 0;
  for (let c = 0; c < count; c++) {
    const out = channels[c];
    for (const source of sources) {
      if (source === base) continue;
      const data = source[c] ?? source[0];
      if (!data) continue;
      for (let i = 0; i < data.length; i++) out[i] += data[i];
    }
    for (let i = 0; i < length; i++) {
      const a = Math.abs(out[i]);
      if (a > peak) peak = a;
    }
  }
  return { channels, peak };
}

/** Scales `channels` in place to MIX_CEILING when `peak` is above 1; answers the factor used. */
export function limitPeak(channels, peak) {
  if (!(peak > 1)) return 1;
  const factor = MIX_CEILING / peak;
  for (const data of channels) for (let i = 0; i < data.length; i++) data[i] *= factor;
  return factor;
}
