// The processing display's waveform: the song's bars in the stage colour, pulsing while a job
// runs, with the processed part drawn again over them in light green.
import { ACCENTS, barHalfHeight, processedHalfHeight, rgba } from './vizRules.js';

/** How many waveform points the progress has passed. */
export function processedCount(scene) {
  return scene.waveformData ? Math.floor((scene.progress / 100) * scene.waveformData.length) : 0;
}

/** x of waveform point i and the top of its bar at rest (where effects spring from). */
export function waveformPoint(scene, i) {
  const data = scene.waveformData;
  const x = (i / data.length) * scene.width;
  return { x, y: scene.height / 2 - data[i] * scene.variant.waveScale * scene.height };
}

/**
 * Vertical bars [x, half-height] centred on the middle, as one path. Their glow is one soft
 * band around the bars' outline: the bars stand closer than their width, and blurring or
 * widening a thousand strokes each frame is what makes this display slow.
 */
function drawBars(ctx, scene, bars, color, alpha, width, blur) {
  if (bars.length === 0) return;
  const mid = scene.height / 2;
  if (scene.variant.glow) {
    const pad = width / 2 + blur / 2;
    const outline = new Path2D();
    bars.forEach(([x, half], i) => {
      const y = mid - Math.abs(half) - blur / 2;
      if (i === 0) outline.moveTo(x - pad, y);
      outline.lineTo(x, y);
    });
    const [lastX] = bars[bars.length - 1];
    outline.lineTo(lastX + pad, mid - Math.abs(bars[bars.length - 1][1]) - blur / 2);
    for (let i = bars.length - 1; i >= 0; i -= 1) {
      const [x, half] = bars[i];
      if (i === bars.length - 1) outline.lineTo(lastX + pad, mid + Math.abs(half) + blur / 2);
      outline.lineTo(x, mid + Math.abs(half) + blur / 2);
    }
    outline.lineTo(bars[0][0] - pad, mid + Math.abs(bars[0][1]) + blur / 2);
    outline.closePath();
    ctx.fillStyle = rgba(color, alpha * 0.25);
    ctx.fill(outline);
  }
  const path = new Path2D();
  for (const [x, half] of bars) {
    path.moveTo(x, mid - half);
    path.lineTo(x, mid + half);
  }
  ctx.strokeStyle = rgba(color, alpha);
  ctx.lineWidth = width;
  ctx.stroke(path);
}

/** Draws the song's bars and, while processing, the processed part over them. */
export function drawWaveformLayer(ctx, scene) {
  const data = scene.waveformData;
  if (!data || data.length === 0) return;
  const { width, height, time: t, variant, isMobile, progress, isProcessing } = scene;
  const count = data.length;
  const bars = [];
  for (let i = 0; i < count; i += variant.pointStep) {
    bars.push([(i / count) * width, barHalfHeight(data[i], i, t, progress, height, isMobile, isProcessing)]);
  }
  drawBars(ctx, scene, bars, scene.color, 0.8, variant.waveWidth, 15);
  if (!isProcessing) return;

  const processed = [];
  const passed = processedCount(scene);
  for (let i = 0; i < passed; i += variant.pointStep) {
    processed.push([(i / count) * width, processedHalfHeight(data[i], i, t, height, isMobile)]);
  }
  drawBars(ctx, scene, processed, ACCENTS.processed, 0.9, variant.processedWidth, 20);
}
