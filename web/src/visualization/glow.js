// Glows shared by the processing display's layers. A shadow blur costs the bounding box of what
// it draws, every frame, so long strokes get their glow from wide translucent passes instead.
import { rgba } from './vizRules.js';

/** Sets a shadow glow of `blur` pixels in `color` when the variant draws glows. */
export function setGlow(ctx, variant, blur, color) {
  if (!variant.glow) return;
  ctx.shadowBlur = blur;
  ctx.shadowColor = rgba(color, 1);
}

/** Turns the shadow glow and its offset off. */
export function clearGlow(ctx) {
  ctx.shadowBlur = 0;
  ctx.shadowOffsetY = 0;
}

/** Strokes a path, with its glow drawn as two wide translucent passes underneath. */
export function strokeGlowing(ctx, variant, path, color, alpha, width, blur) {
  if (variant.glow) {
    for (const [extra, share] of [[blur, 0.12], [blur / 2, 0.2]]) {
      ctx.strokeStyle = rgba(color, alpha * share);
      ctx.lineWidth = width + extra;
      ctx.stroke(path);
    }
  }
  ctx.strokeStyle = rgba(color, alpha);
  ctx.lineWidth = width;
  ctx.stroke(path);
}
