// Draws a waveform outline as one filled and stroked shape: the main waveform and the stem
// waveforms share this look.

/** A top-to-bottom gradient of `color` that fades to half opacity at the bottom. */
export function verticalGradient(ctx, height, color) {
  const gradient = ctx.createLinearGradient(0, 0, 0, height);
  gradient.addColorStop(0, color);
  gradient.addColorStop(0.5, color);
  gradient.addColorStop(1, `${color}88`);
  return gradient;
}

/**
 * Fills and strokes the shape through the points (xs[i], tops[i]) left to right and back
 * through (xs[i], bottoms[i]), closed at the middle of a canvas `height` high (CSS px).
 */
export function drawFilledOutline(ctx, { xs, tops, bottoms }, height, color) {
  if (xs.length === 0) return;
  ctx.beginPath();
  ctx.moveTo(0, height / 2);
  for (let i = 0; i < xs.length; i++) ctx.lineTo(xs[i], tops[i]);
  for (let i = xs.length - 1; i >= 0; i--) ctx.lineTo(xs[i], bottoms[i]);
  ctx.closePath();
  ctx.fillStyle = verticalGradient(ctx, height, color);
  ctx.fill();
  ctx.strokeStyle = color;
  ctx.lineWidth = 0.5;
  ctx.shadowColor = color;
  ctx.shadowBlur = 2;
  ctx.stroke();
  ctx.shadowBlur = 0;
}
