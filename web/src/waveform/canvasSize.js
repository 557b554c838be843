// Sizes a canvas for sharp drawing on high-density screens.

/**
 * Gives the canvas a backing store of the CSS size times the device pixel ratio and returns its
 * 2-D context scaled so that drawing uses CSS pixels; null without a context.
 */
export function sizeCanvasForDrawing(canvas, cssWidth, cssHeight) {
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  const dpr = window.devicePixelRatio || 1;
  canvas.width = Math.round(cssWidth * dpr);
  canvas.height = Math.round(cssHeight * dpr);
  canvas.style.width = `${cssWidth}px`;
  canvas.style.height = `${cssHeight}px`;
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  return ctx;
}
