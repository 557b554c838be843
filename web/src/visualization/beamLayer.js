// The processing display's scanning beam, which marks the job's progress across the canvas.
import { strokeGlowing } from './glow.js';
import { rgba, WHITE } from './vizRules.js';

/** Draws the beam's band, its sparks and its leading line at the progress. */
export function drawBeam(ctx, scene) {
  const { width, height, time: t, variant, color } = scene;
  const x = (scene.progress / 100) * width;
  if (scene.isMobile) {
    ctx.fillStyle = rgba(color, 0.3);
    ctx.fillRect(x - 10, 0, 20, height);
  } else {
    const band = ctx.createLinearGradient(x - 20, 0, x + 20, 0);
    band.addColorStop(0, rgba(color, 0));
    band.addColorStop(0.5, rgba(color, 0.8));
    band.addColorStop(1, rgba(color, 0));
    ctx.fillStyle = band;
    ctx.fillRect(x - 20, 0, 40, height);
  }
  for (let i = 0; i < variant.beamSparks; i += 1) {
    ctx.fillStyle = rgba(WHITE, 0.8 * (Math.sin(8 * t + i) * 0.5 + 0.5));
    ctx.beginPath();
    ctx.arc(x, ((i + 0.5) / variant.beamSparks) * height, 2, 0, Math.PI * 2);
    ctx.fill();
  }
  const line = new Path2D();
  line.moveTo(x, 0);
  line.lineTo(x, height);
  strokeGlowing(ctx, variant, line, color, 1, variant.beamWidth, 20);
}
