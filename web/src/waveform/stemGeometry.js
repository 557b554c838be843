// Geometry of a stem waveform drawn from levels: pure numbers, no canvas.

/** Share of the half height that a level of 1 reaches. */
const LEVEL_REACH = 0.9;

/**
 * Outline of a waveform `width` × `height` (CSS px) from `levels`, mirrored around the middle:
 * at most two points per pixel; point i takes level floor(i / points × levels).
 * Answers {xs, tops, bottoms}.
 */
export function levelsOutline(levels, width, height) {
  const points = Math.max(0, Math.min(levels.length, Math.floor(width * 2)));
  const xs = new Float32Array(points);
  const tops = new Float32Array(points);
  const bottoms = new Float32Array(points);
  const middle = height / 2;
  for (let i = 0; i < points; i++) {
    const level = Number(levels[Math.floor((i / points) * levels.length)]) || 0;
    const half = (level * LEVEL_REACH * height) / 2;
    xs[i] = (i / points) * width;
    tops[i] = middle - half;
    bottoms[i] = middle + half;
  }
  return { xs, tops, bottoms };
}
