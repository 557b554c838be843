// Sums decoded stems into one signal and keeps the sum from clipping; in one go, or in slices
// across tasks for long stems on the page thread.
import { inTasks } from './taskYield.js';

/** Output level that a clipping mix is scaled to. */
export const MIX_CEILING = 0.95;

/**
 * The output of a mix: the longest length and the most channels. To spare memory the sum is
 * written into a source of that length and channel count when there is one (`base`).
 */
function planMix(sources) {
  const length = Math.max(0, ...sources.map((s) => s[0]?.length ?? 0));
  const count = Math.max(0, ...sources.map((s) => s.length));
  const base = sources.find((s) => s.length === count && s.every((data) => data.length === length));
  const channels = base ? [...base] : Array.from({ length: count }, () => new Float32Array(length));
  return { length, base, channels };
}

/** Adds the sources into the plan's channels over frames `from` to `to`; answers the peak there. */
function sumRange({ base, channels }, sources, from, to) {
  let peak = 0;
  for (let c = 0; c < channels.length; c++) {
    const out = channels[c];
    for (const source of sources) {
      if (source === base) continue;
      const data = source[c] ?? source[0];
      if (!data) continue;
      const end = Math.min(to, data.length);
      for (let i = from; i < end; i++) out[i] += data[i];
    }
    for (let i = from; i < to; i++) {
      const a = Math.abs(out[i]);
      if (a > peak) peak = a;
    }
  }
  return peak;
}

function scaleRange(channels, factor, from, to) {
  for (const data of channels) for (let i = from; i < to; i++) data[i] *= factor;
}

/**
 * Sums planar sources (each an array of Float32Array channels) in slices across tasks: the
 * result has the longest length and the most channels; a source with fewer channels gives its
 * first channel to the missing ones, a source that has ended gives 0. When the peak is above 1,
 * the sum is scaled to MIX_CEILING. Answers {channels, factor}.
 */
export async function mixInTasks(sources) {
  const plan = planMix(sources);
  let peak = 0;
  await inTasks(plan.length, (from, to) => {
    peak = Math.max(peak, sumRange(plan, sources, from, to));
  });
  if (!(peak > 1)) return { channels: plan.channels, factor: 1 };
  const factor = MIX_CEILING / peak;
  await inTasks(plan.length, (from, to) => scaleRange(plan.channels, factor, from, to));
  return { channels: plan.channels, factor };
}
