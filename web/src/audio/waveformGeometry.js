// Bar geometry of a stem waveform drawn from levels: pure numbers, no canvas.

/** Share of the half height that a level of 1 reaches. */
const LEVEL_REACH = 0.9;

/**
 * Points of a waveform `width` × `height` (CSS px) from `levels`: at most two per pixel; point i
 * takes level floor(i / points × levels). Answers {xs, halves}: x and half-extent per point.
 */
export function waveformPoints(levels, width, height) {
  const points = Math.max(0, Math.min(levels.length, Math.floor(width * 2)));
  const xs = new Float32Array(points);
  const halves = new Float32Array(points);
  for (let i = 0; i < points; i++) {
    const level = Number(levels[Math.floor((i / points) * levels.length)]) || 0;
    xs[i] = (i / points) * width;
    halves[i] = (level * LEVEL_REACH * height) / 2;
  }
  return { xs, halves };
}
