// Geometry of the preview's main waveform, the bar placeholder and the seek click, in CSS
// pixels. Pure: the preview module turns these numbers into one path.

const AMPLITUDE_SCALE = 0.45;

/**
 * Minimum and maximum of each of `columns` equal blocks of the samples. Every block covers at
 * least one sample; blocks past the end of a short buffer give 0.
 */
export function columnExtents(samples, columns) {
  const count = Math.max(0, Math.floor(columns));
  const mins = new Float32Array(count);
  const maxs = new Float32Array(count);
  const step = Math.max(1, Math.floor(samples.length / Math.max(1, count)));
  for (let c = 0; c < count; c += 1) {
    const from = c * step;
    const to = Math.min(from + step, samples.length);
    if (from >= to) break; // the rest stays 0
    let min = 1;
    let max = -1;
    for (let i = from; i < to; i += 1) {
      const v = samples[i];
      if (v < min) min = v;
      if (v > max) max = v;
    }
    mins[c] = min;
    maxs[c] = max;
  }
  return { mins, maxs };
}

/** Points of the waveform outline: x, top and bottom of each column. */
export function waveformOutline({ mins, maxs }, width, height) {
  const count = mins.length;
  const xs = new Float32Array(count);
  const tops = new Float32Array(count);
  const bottoms = new Float32Array(count);
  const middle = height / 2;
  for (let i = 0; i < count; i += 1) {
    xs[i] = (i / count) * width;
    tops[i] = middle - maxs[i] * height * AMPLITUDE_SCALE;
    bottoms[i] = middle - mins[i] * height * AMPLITUDE_SCALE;
  }
  return { xs, tops, bottoms };
}

/**
 * Bars of the placeholder: one per 3 px, each 0.8 of its slot wide and vertically centred; the
 * height follows a slow wave with fresh noise from `random` on every call.
 */
export function placeholderBars(width, height, random = Math.random) {
  const count = Math.floor(width / 3);
  const slot = count > 0 ? width / count : 0;
  const bars = [];
  for (let i = 0; i < count; i += 1) {
    const p = i / count;
    const noise = random() * 0.4 - 0.2;
    const barHeight = (0.7 + 0.3 * Math.sin(4 * Math.PI * p) + noise) * height * 0.7;
    bars.push({ x: i * slot, y: (height - barHeight) / 2, width: slot * 0.8, height: barHeight });
  }
  return bars;
}

/** The clicked fraction of a box, clamped to 0..1; 0 for a box without width. */
export function seekFraction(clientX, boxLeft, boxWidth) {
  if (!(boxWidth > 0)) return 0;
  return Math.min(1, Math.max(0, (clientX - boxLeft) / boxWidth));
}
