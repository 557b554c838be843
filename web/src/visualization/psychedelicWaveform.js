// The animated processing display: one full-window canvas showing the song's waveform under a
// scanning beam that follows the job's progress, with stars, grid, network nodes, particle
// effects, the percentage, headline, stage text and rotating tips. One instance per run. This
// class keeps the state and the frame loop; each layer draws in its own module, in frame order.
import { drawBackdrop } from './backdropLayer.js';
import { drawBeam } from './beamLayer.js';
import { createEffects, drawEffectsLayer, hasEffects } from './effectsLayer.js';
import { drawNetwork } from './networkLayer.js';
import { drawTextBlock } from './textLayer.js';
import { drawTip } from './tipLayer.js';
import {
  CLOCK_STEP,
  COMPACT_MAX_WIDTH,
  advanceTips,
  canvasPixelRatio,
  createTipState,
  extractWaveform,
  isCompactMode,
  selectTheme,
  stageColor,
  variantFor,
  visibleTip,
} from './vizRules.js';
import { drawWaveformLayer } from './waveformLayer.js';

const STOP_DELAY_MS = 2000;
const WATCHDOG_MS = 500;
/** Display frames in one watchdog period: the tips' pace when the display is redrawn only then. */
const FRAMES_PER_WATCHDOG = Math.round(WATCHDOG_MS / (CLOCK_STEP * 1000));

// The processing screen has one canvas that successive instances share: only the instance that
// claimed it last may draw on it or restyle it, so an old instance's timers cannot disturb it.
const canvasOwners = new WeakMap();

// Marks the canvas while it covers the window: it is then the screen's one status display, and
// the screen's own headline, status line and spinner hide under it (app.css).
const COVERING_CLASS = 'covering';

/** Asked for less motion: the display is then redrawn still, twice a second, without effects. */
const prefersReducedMotion = () => !!window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;

function inMobileShell() {
  const marked = (el) => el?.classList?.contains('is-capacitor-app');
  if (marked(document.documentElement) || marked(document.body)) return true;
  return !!globalThis.Capacitor?.isNativePlatform?.();
}

export class PsychedelicWaveform {
  constructor(canvas, audioBuffer, useStudioTheme = false) {
    this.canvas = canvas;
    this.theme = selectTheme(useStudioTheme);
    this.isProcessing = false;
    this.progress = 0;
    this.currentStage = 'idle';
    this.animationId = null;
    this.time = 0;
    this.tips = createTipState();
    this.effects = createEffects();
    this.stopTimer = null;
    this.destroyed = false;

    this.updateMode();
    this.waveformData = audioBuffer ? extractWaveform(audioBuffer, this.variant.waveformPoints) : null;
    canvasOwners.set(canvas, this);
    this.ctx = canvas.getContext('2d', { willReadFrequently: false });
    this.setupCanvas();

    this.animate = this.animate.bind(this);
    this.onResize = () => {
      this.updateMode();
      this.setupCanvas();
    };
    window.addEventListener('resize', this.onResize);
    this.watchdog = null;
    this.watchdogHeld = false;
    this.startWatchdog();
    // A hidden window draws nothing: the loop and the watchdog stop, and resume when it shows.
    this.onVisibility = () => this.followVisibility();
    document.addEventListener('visibilitychange', this.onVisibility);
  }

  startWatchdog() {
    clearInterval(this.watchdog);
    this.watchdog = setInterval(() => {
      if (this.isProcessing && !this.animationId) this.startAnimation();
    }, WATCHDOG_MS);
  }

  followVisibility() {
    if (this.destroyed) return;
    if (document.hidden) {
      cancelAnimationFrame(this.animationId);
      this.animationId = null;
      this.watchdogHeld = this.watchdog !== null;
      clearInterval(this.watchdog);
      this.watchdog = null;
      return;
    }
    if (this.watchdogHeld) this.startWatchdog();
    this.watchdogHeld = false;
    // Until the stop's 2000 ms are over, the loop runs as if the window had stayed shown.
    if (this.isProcessing || this.stopTimer !== null) this.startAnimation();
  }

  /** Starts the display at progress 0 in the "initializing" stage. */
  startProcessing() {
    if (this.destroyed) return;
    this.isProcessing = true;
    this.progress = 0;
    this.currentStage = 'initializing';
    this.startAnimation();
  }

  /** Takes a progress value unless it is lower than the shown one; always takes the stage. */
  updateProgress(progress, stage) {
    const value = Number(progress);
    if (Number.isFinite(value) && value >= this.progress) this.progress = Math.min(100, value);
    if (typeof stage === 'string' && stage) this.currentStage = stage;
  }

  /** Shows the completion state, then after 2000 ms ends the loop and puts the canvas behind. */
  stopProcessing() {
    if (this.destroyed) return;
    this.isProcessing = false;
    this.currentStage = 'complete';
    this.tips = createTipState();
    clearTimeout(this.stopTimer);
    this.stopTimer = setTimeout(() => {
      this.stopTimer = null;
      if (this.destroyed) return;
      cancelAnimationFrame(this.animationId);
      this.animationId = null;
      if (this.ownsCanvas()) this.putBehind();
      clearInterval(this.watchdog);
      this.watchdog = null;
      this.watchdogHeld = false;
    }, STOP_DELAY_MS);
  }

  /** Ends the display at once and releases its timers, listener and canvas. */
  destroy() {
    this.destroyed = true;
    this.isProcessing = false;
    cancelAnimationFrame(this.animationId);
    this.animationId = null;
    clearInterval(this.watchdog);
    this.watchdog = null;
    this.watchdogHeld = false;
    clearTimeout(this.stopTimer);
    this.stopTimer = null;
    window.removeEventListener('resize', this.onResize);
    document.removeEventListener('visibilitychange', this.onVisibility);
    if (this.ownsCanvas()) {
      this.canvas.style.pointerEvents = 'none';
      this.putBehind();
      canvasOwners.delete(this.canvas);
    }
  }

  /** Restarts the frame loop from now, dropping any pending frame request. */
  startAnimation() {
    if (this.destroyed) return;
    if (this.animationId) cancelAnimationFrame(this.animationId);
    this.animationId = null;
    this.animate();
  }

  ownsCanvas() {
    return canvasOwners.get(this.canvas) === this;
  }

  putBehind() {
    this.canvas.style.zIndex = '-1';
    this.canvas.classList.remove(COVERING_CLASS);
  }

  updateMode() {
    this.isMobile = isCompactMode(window.innerWidth, navigator.userAgent);
    this.useMobileAnimation = this.isMobile || inMobileShell();
    this.variant = variantFor(this.isMobile);
  }

  setupCanvas() {
    if (!this.ownsCanvas() || !this.ctx) return;
    const ratio = canvasPixelRatio(this.useMobileAnimation, window.devicePixelRatio);
    this.width = window.innerWidth;
    this.height = window.innerHeight;
    this.ctx.setTransform(1, 0, 0, 1, 0, 0);
    this.canvas.width = Math.round(this.width * ratio);
    this.canvas.height = Math.round(this.height * ratio);
    this.ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    Object.assign(this.canvas.style, {
      position: 'fixed',
      top: '0',
      left: '0',
      width: `${this.width}px`,
      height: `${this.height}px`,
      zIndex: '1000',
      pointerEvents: 'none',
      transform: 'translate3d(0, 0, 0)',
      willChange: 'transform',
      backfaceVisibility: 'hidden',
    });
    this.canvas.classList.add(COVERING_CLASS);
  }

  animate() {
    if (this.destroyed || !this.ownsCanvas() || document.hidden) return;
    if (prefersReducedMotion()) return this.drawStill();
    this.time += CLOCK_STEP;
    if (this.isProcessing) advanceTips(this.tips);
    this.drawFrame();
    if (this.isProcessing || hasEffects(this.effects)) this.animationId = requestAnimationFrame(this.animate);
  }

  /** One frame with the clock held and no effects; the watchdog draws the next one. */
  drawStill() {
    this.animationId = null;
    if (this.isProcessing) for (let i = 0; i < FRAMES_PER_WATCHDOG; i++) advanceTips(this.tips);
    this.drawFrame({ effects: false });
  }

  /** What every layer reads for the frame about to be drawn. */
  scene() {
    return {
      width: this.width,
      height: this.height,
      time: this.time,
      variant: this.variant,
      isMobile: this.isMobile,
      compactFrame: this.useMobileAnimation,
      narrow: window.innerWidth <= COMPACT_MAX_WIDTH,
      isProcessing: this.isProcessing,
      progress: this.progress,
      color: stageColor(this.theme, this.currentStage),
      theme: this.theme,
      waveformData: this.waveformData,
    };
  }

  drawFrame({ effects = true } = {}) {
    const { ctx } = this;
    if (!ctx) return;
    const scene = this.scene();
    ctx.save();
    drawBackdrop(ctx, scene);
    if (scene.isProcessing) drawNetwork(ctx, scene);
    drawWaveformLayer(ctx, scene);
    if (scene.isProcessing) {
      if (effects) drawEffectsLayer(ctx, this.effects, scene);
      drawBeam(ctx, scene);
      drawTextBlock(ctx, scene);
      const tip = !scene.compactFrame && this.theme.showTips ? visibleTip(this.tips) : null;
      if (tip) drawTip(ctx, scene, tip);
    }
    ctx.restore();
  }
}
