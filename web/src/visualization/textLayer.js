// The processing display's text block: percentage, headline, stage text, circling dots and the
// status bar, centred on the canvas.
import { clearGlow } from './glow.js';
import { rgba, stageTextFor, WHITE } from './vizRules.js';

function drawStatusBar(ctx, cx, cy, progress, color) {
  const barX = cx - 150;
  const barY = cy + 40;
  const fillWidth = (progress / 100) * 300;
  ctx.shadowColor = 'rgba(0, 0, 0, 0.6)';
  ctx.shadowBlur = 6;
  ctx.shadowOffsetY = 4;
  ctx.fillStyle = rgba(WHITE, 0.2);
  ctx.fillRect(barX, barY, 300, 8);
  if (fillWidth > 0) {
    const fill = ctx.createLinearGradient(barX, 0, barX + fillWidth, 0);
    fill.addColorStop(0, rgba(color, 0.8));
    fill.addColorStop(1, rgba(color, 1));
    ctx.fillStyle = fill;
    ctx.fillRect(barX, barY, fillWidth, 8);
    // Canvas draws one shadow per fill: the glow is a second pass over the same bar.
    ctx.shadowOffsetY = 0;
    ctx.shadowBlur = 15;
    ctx.shadowColor = rgba(color, 1);
    ctx.fillRect(barX, barY, fillWidth, 8);
  }
  clearGlow(ctx);
}

/** Draws the text block for the scene's progress and theme. */
export function drawTextBlock(ctx, scene) {
  const { time: t, color, progress, narrow } = scene;
  const cx = scene.width / 2;
  const cy = scene.height / 2;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';

  const percent = `${Math.round(progress)}%`;
  ctx.font = 'bold 48px monospace';
  ctx.strokeStyle = '#000';
  ctx.lineWidth = 6;
  ctx.strokeText(percent, cx, cy - 60);
  ctx.shadowColor = 'rgba(0, 0, 0, 0.8)';
  ctx.shadowBlur = 10;
  ctx.fillStyle = '#fff';
  ctx.fillText(percent, cx, cy - 60);
  clearGlow(ctx);

  ctx.font = `bold ${narrow ? 14 : 32}px monospace`;
  ctx.fillStyle = rgba(WHITE, 0.9);
  ctx.fillText(scene.theme.headline, cx, cy - 20);
  ctx.font = `bold ${narrow ? 9 : 16}px monospace`;
  ctx.fillStyle = rgba(WHITE, 0.7);
  ctx.fillText(stageTextFor(progress), cx, cy + 20);

  for (let k = 0; k < 3; k += 1) {
    const angle = 2 * t + (k * Math.PI * 2) / 3;
    const pulse = Math.sin(6 * t + 2 * k) * 0.5 + 0.5;
    ctx.fillStyle = rgba(color, pulse);
    ctx.beginPath();
    ctx.arc(cx + Math.cos(angle) * 80, cy + Math.sin(angle) * 80, 3 + 3 * pulse, 0, Math.PI * 2);
    ctx.fill();
  }

  drawStatusBar(ctx, cx, cy, progress, color);
}
