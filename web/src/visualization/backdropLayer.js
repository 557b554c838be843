// The processing display's backdrop: the fading cover that leaves trails, the stars and the grid.
import { ACCENTS, rgba, starPosition, WHITE } from './vizRules.js';

const BACKGROUND = [5, 5, 15];
/** Covers the frame so earlier frames fade out, then draws the stars and the grid. */
export function drawBackdrop(ctx, scene) {
  const { width, height, time: t, variant } = scene;
  ctx.fillStyle = rgba(BACKGROUND, scene.compactFrame ? 0.15 : 0.1);
  ctx.fillRect(0, 0, width, height);

  const count = variant.stars;
  for (let i = 0; i < count; i += 1) {
    const { x, y } = starPosition(i, count, t, width, height);
    ctx.fillStyle = rgba(WHITE, 0.8 * (Math.sin(3 * t + i) * 0.5 + 0.5));
    ctx.fillRect(x - 1, y - 1, 2, 2); // a dot of radius 1: a square is the same and far cheaper
  }

  ctx.strokeStyle = rgba(ACCENTS.grid, 0.1);
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (let x = 0; x <= width; x += variant.gridStep) {
    const sway = variant.gridSway ? Math.sin(t + x * 0.01) * 10 : 0;
    ctx.moveTo(x + sway, 0);
    ctx.lineTo(x + sway, height);
  }
  ctx.stroke();
}
