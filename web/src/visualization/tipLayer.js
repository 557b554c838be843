// The processing display's tip box: a framed, scanned box near the bottom that fades the
// current tip in and out, its "Pro Tip" lead-in in bold.
import { clearGlow } from './glow.js';
import { ACCENTS, rgba, splitTipLead, tipBoxLayout, WHITE } from './vizRules.js';

const CORNER_MARK = 20;

function drawCornerMarks(ctx, box, fade) {
  ctx.strokeStyle = rgba(ACCENTS.processed, fade);
  ctx.lineWidth = 2;
  ctx.beginPath();
  for (const [x, y, dx, dy] of [
    [box.x, box.y, 1, 1],
    [box.x + box.width, box.y, -1, 1],
    [box.x, box.y + box.height, 1, -1],
    [box.x + box.width, box.y + box.height, -1, -1],
  ]) {
    ctx.moveTo(x + dx * CORNER_MARK, y);
    ctx.lineTo(x, y);
    ctx.lineTo(x, y + dy * CORNER_MARK);
  }
  ctx.stroke();
}

/** Draws `tip` ({text, fade}) in its box. */
export function drawTip(ctx, scene, tip) {
  const { time: t, narrow } = scene;
  const { fade } = tip;
  const size = narrow ? 12 : 14;
  const bold = `bold ${size}px sans-serif`;
  const normal = `${size}px sans-serif`;
  ctx.font = bold;
  const box = tipBoxLayout(scene.width, scene.height, narrow, tip.text, (s) => ctx.measureText(s).width);

  const background = ctx.createLinearGradient(0, box.y, 0, box.y + box.height);
  background.addColorStop(0, `rgba(0, 0, 0, ${0.85 * fade})`);
  background.addColorStop(0.5, `rgba(0, 22, 8, ${0.9 * fade})`);
  background.addColorStop(1, `rgba(0, 0, 0, ${0.85 * fade})`);
  ctx.shadowColor = 'rgba(0, 0, 0, 0.8)';
  ctx.shadowBlur = 30;
  ctx.fillStyle = background;
  ctx.fillRect(box.x, box.y, box.width, box.height);
  clearGlow(ctx);

  ctx.strokeStyle = rgba(ACCENTS.tipBorder, fade * (Math.sin(2 * t) * 0.3 + 0.7));
  ctx.lineWidth = 3;
  ctx.strokeRect(box.x, box.y, box.width, box.height);
  drawCornerMarks(ctx, box, fade);

  ctx.save();
  ctx.beginPath();
  ctx.rect(box.x, box.y, box.width, box.height);
  ctx.clip();
  const scanY = box.y + ((t * 50) % (box.height + 20)) - 20;
  ctx.fillStyle = rgba(ACCENTS.tipBorder, 0.15 * fade);
  ctx.fillRect(box.x, scanY, box.width, 20);
  ctx.restore();

  ctx.textAlign = 'left';
  ctx.textBaseline = 'middle';
  ctx.lineWidth = 4;
  ctx.strokeStyle = `rgba(0, 0, 0, ${fade})`;
  ctx.fillStyle = rgba(WHITE, fade);
  const firstY = box.y + (box.height - box.lines.length * box.lineHeight) / 2 + box.lineHeight / 2;
  box.lines.forEach((line, k) => {
    const { lead, rest } = splitTipLead(line);
    ctx.font = bold;
    const leadWidth = lead ? ctx.measureText(lead).width : 0;
    ctx.font = normal;
    let x = scene.width / 2 - (leadWidth + ctx.measureText(rest).width) / 2;
    const y = firstY + k * box.lineHeight;
    for (const [text, font] of [[lead, bold], [rest, normal]]) {
      if (!text) continue;
      ctx.font = font;
      ctx.strokeText(text, x, y);
      ctx.fillText(text, x, y);
      x += ctx.measureText(text).width;
    }
  });
}
