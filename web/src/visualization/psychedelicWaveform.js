// The animated processing display: one full-window canvas showing the song's waveform under a
// scanning beam that follows the job's progress, with stars, grid, network nodes, particle
// effects, the percentage, headline, stage text and rotating tips. One instance per run.
import {
  ACCENTS,
  CLOCK_STEP,
  COMPACT_MAX_WIDTH,
  advanceTips,
  barHalfHeight,
  canvasPixelRatio,
  createTipState,
  explosionsAllowed,
  extractWaveform,
  isCompactMode,
  processedHalfHeight,
  rgba,
  selectTheme,
  splitTipLead,
  stageColor,
  stageTextFor,
  starPosition,
  tipBoxLayout,
  variantFor,
  visibleTip,
} from './vizRules.js';
import {
  createBolt,
  createExplosion,
  createFirework,
  createFloater,
  createFragment,
  stepAll,
  stepBolt,
  stepExplosion,
  stepFirework,
  stepFloater,
  stepFragment,
} from './particles.js';

const STOP_DELAY_MS = 2000;
const WATCHDOG_MS = 500;
const BACKGROUND = [5, 5, 15];
const WHITE = [255, 255, 255];

// The processing screen has one canvas that successive instances share: only the instance that
// claimed it last may draw on it or restyle it, so an old instance's timers cannot disturb it.
const canvasOwners = new WeakMap();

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
    this.fireworks = [];
    this.explosions = [];
    this.energyBolts = [];
    this.floatingParticles = [];
    this.waveformFragments = [];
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
    this.watchdog = setInterval(() => {
      if (this.isProcessing && !this.animationId) this.startAnimation();
    }, WATCHDOG_MS);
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
      if (this.ownsCanvas()) this.canvas.style.zIndex = '-1';
      clearInterval(this.watchdog);
      this.watchdog = null;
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
    clearTimeout(this.stopTimer);
    this.stopTimer = null;
    window.removeEventListener('resize', this.onResize);
    if (this.ownsCanvas()) {
      this.canvas.style.pointerEvents = 'none';
      this.canvas.style.zIndex = '-1';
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
  }

  hasParticles() {
    return this.fireworks.length + this.explosions.length + this.energyBolts.length
      + this.floatingParticles.length + this.waveformFragments.length > 0;
  }

  animate() {
    if (this.destroyed || !this.ownsCanvas()) return;
    this.time += CLOCK_STEP;
    if (this.isProcessing) advanceTips(this.tips);
    this.drawFrame();
    if (this.isProcessing || this.hasParticles()) this.animationId = requestAnimationFrame(this.animate);
  }

  drawFrame() {
    const { ctx, width, height } = this;
    if (!ctx) return;
    ctx.save();
    ctx.fillStyle = rgba(BACKGROUND, this.useMobileAnimation ? 0.15 : 0.1);
    ctx.fillRect(0, 0, width, height);
    this.drawStars();
    this.drawGrid();
    if (this.isProcessing) this.drawNetwork();
    this.drawWaveform();
    if (this.isProcessing) {
      this.updateAndDrawParticles();
      this.drawBeam();
      this.drawTextBlock();
      if (!this.useMobileAnimation && this.theme.showTips) this.drawTip();
    }
    ctx.restore();
  }

  stageRgb() {
    return stageColor(this.theme, this.currentStage);
  }

  glow(blur, color) {
    if (!this.variant.glow) return;
    this.ctx.shadowBlur = blur;
    this.ctx.shadowColor = rgba(color, 1);
  }

  /**
   * Strokes a path with its glow drawn as two wide translucent passes underneath: a shadow blur
   * costs the path's whole bounding box per frame, which for the waveform is the whole canvas.
   */
  strokeGlowing(path, color, alpha, width, blur) {
    const { ctx } = this;
    if (this.variant.glow) {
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

  noGlow() {
    this.ctx.shadowBlur = 0;
    this.ctx.shadowOffsetY = 0;
  }

  drawStars() {
    const { ctx, width, height, time: t } = this;
    const count = this.variant.stars;
    for (let i = 0; i < count; i += 1) {
      const { x, y } = starPosition(i, count, t, width, height);
      ctx.fillStyle = rgba(WHITE, 0.8 * (Math.sin(3 * t + i) * 0.5 + 0.5));
      ctx.fillRect(x - 1, y - 1, 2, 2); // a dot of radius 1: a square is the same and far cheaper
    }
  }

  drawGrid() {
    const { ctx, width, height, time: t, variant } = this;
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

  drawNetwork() {
    const { ctx, width, height, time: t, variant } = this;
    const color = this.stageRgb();
    const radius = variant.nodeCircle * Math.min(width, height);
    const nodes = [];
    for (let i = 0; i < variant.nodes; i += 1) {
      const angle = (Math.PI * 2 * i) / variant.nodes;
      nodes.push({
        x: width / 2 + Math.cos(angle + 0.5 * t) * radius,
        y: height / 2 + Math.sin(angle + 0.3 * t) * radius,
        pulse: Math.sin(3 * t + i) * 0.5 + 0.5,
      });
    }
    ctx.lineWidth = 1;
    for (let i = 0; i < nodes.length; i += 1) {
      for (let j = i + 1; j < nodes.length; j += 1) {
        if (Math.random() >= variant.linkChance) continue;
        ctx.strokeStyle = rgba(ACCENTS.network, ((nodes[i].pulse + nodes[j].pulse) / 2) * 0.5);
        ctx.beginPath();
        ctx.moveTo(nodes[i].x, nodes[i].y);
        ctx.lineTo(nodes[j].x, nodes[j].y);
        ctx.stroke();
      }
    }
    const [base, swell] = variant.nodeRadius;
    for (const node of nodes) {
      ctx.fillStyle = rgba(color, node.pulse);
      ctx.beginPath();
      ctx.arc(node.x, node.y, base + swell * node.pulse, 0, Math.PI * 2);
      ctx.fill();
    }
  }

  /** x of waveform point i and the top of its bar at rest (where effects spring from). */
  waveformPoint(i) {
    const data = this.waveformData;
    const x = (i / data.length) * this.width;
    return { x, y: this.height / 2 - data[i] * this.variant.waveScale * this.height };
  }

  processedCount() {
    return this.waveformData ? Math.floor((this.progress / 100) * this.waveformData.length) : 0;
  }

  drawWaveform() {
    const data = this.waveformData;
    if (!data || data.length === 0) return;
    const { width, height, time: t, variant, isMobile } = this;
    const count = data.length;
    const bars = [];
    for (let i = 0; i < count; i += variant.pointStep) {
      bars.push([(i / count) * width, barHalfHeight(data[i], i, t, this.progress, height, isMobile, this.isProcessing)]);
    }
    this.drawBars(bars, this.stageRgb(), 0.8, variant.waveWidth, 15);
    if (!this.isProcessing) return;

    const processed = [];
    const processedCount = this.processedCount();
    for (let i = 0; i < processedCount; i += variant.pointStep) {
      processed.push([(i / count) * width, processedHalfHeight(data[i], i, t, height, isMobile)]);
    }
    this.drawBars(processed, ACCENTS.processed, 0.9, variant.processedWidth, 20);
  }

  /**
   * Vertical bars [x, half-height] centred on the middle, as one path. Their glow is one soft
   * band around the bars' outline: the bars stand closer than their width, and blurring or
   * widening a thousand strokes each frame is what makes this display slow.
   */
  drawBars(bars, color, alpha, width, blur) {
    if (bars.length === 0) return;
    const { ctx } = this;
    const mid = this.height / 2;
    if (this.variant.glow) {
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

  spawnParticles() {
    const { width, height, variant } = this;
    const color = this.stageRgb();
    const data = this.waveformData;
    const hasWave = !!(data && data.length);
    const randomPoint = () => ({ x: Math.random() * width, y: Math.random() * height });

    if (hasWave && Math.random() < variant.firework.chance) {
      const { x, y } = this.waveformPoint(Math.floor(Math.random() * data.length));
      this.fireworks.push(createFirework(x, y, color, variant));
    }
    if (explosionsAllowed(this.progress) && Math.random() < variant.explosion.chance) {
      const { x, y } = randomPoint();
      this.explosions.push(createExplosion(x, y, color, variant));
    }
    if (Math.random() < variant.bolt.chance) {
      this.energyBolts.push(createBolt(randomPoint(), randomPoint(), color, variant));
    }
    if (this.floatingParticles.length < variant.floater.max && Math.random() < variant.floater.chance) {
      const { x, y } = randomPoint();
      this.floatingParticles.push(createFloater(x, y, variant));
    }
    const processed = this.processedCount();
    if (hasWave && processed > 0 && Math.random() < variant.fragment.chance) {
      const { x, y } = this.waveformPoint(Math.floor(Math.random() * processed));
      this.waveformFragments.push(createFragment(x, y, color, variant));
    }
  }

  updateAndDrawParticles() {
    const { ctx, variant, width, height } = this;
    this.spawnParticles();

    stepAll(this.fireworks, (fw) => stepFirework(fw, variant));
    for (const fw of this.fireworks) {
      for (const p of fw.particles) {
        if (variant.firework.trails && p.trail.length > 1) {
          ctx.strokeStyle = rgba(fw.color, p.life * 0.5);
          ctx.lineWidth = 2;
          ctx.beginPath();
          ctx.moveTo(p.trail[0].x, p.trail[0].y);
          for (const point of p.trail) ctx.lineTo(point.x, point.y);
          ctx.lineTo(p.x, p.y);
          ctx.stroke();
        }
        ctx.fillStyle = rgba(fw.color, p.life);
        ctx.beginPath();
        ctx.arc(p.x, p.y, variant.firework.radius, 0, Math.PI * 2);
        ctx.fill();
      }
    }

    stepAll(this.explosions, (ex) => stepExplosion(ex, variant));
    for (const ex of this.explosions) {
      for (let k = 0; k < variant.explosion.rings; k += 1) {
        const r = ex.radius - k * 20;
        if (r <= 0) continue;
        ctx.strokeStyle = rgba(ex.color, ex.intensity / (k + 1));
        ctx.lineWidth = this.isMobile ? 2 : 4 - k;
        ctx.beginPath();
        ctx.arc(ex.x, ex.y, r, 0, Math.PI * 2);
        ctx.stroke();
      }
      if (variant.explosion.flash) {
        ctx.fillStyle = rgba(WHITE, 0.3 * ex.intensity);
        ctx.beginPath();
        ctx.arc(ex.x, ex.y, 0.3 * ex.radius, 0, Math.PI * 2);
        ctx.fill();
      }
    }

    stepAll(this.energyBolts, stepBolt);
    for (const bolt of this.energyBolts) {
      const path = new Path2D();
      bolt.points.forEach((p, i) => (i === 0 ? path.moveTo(p.x, p.y) : path.lineTo(p.x, p.y)));
      this.strokeGlowing(path, bolt.color, bolt.life, variant.bolt.width, 15);
    }

    stepAll(this.floatingParticles, (p) => stepFloater(p, variant, width, height));
    for (const p of this.floatingParticles) {
      const color = `hsla(${p.hue}, 100%, 60%, ${p.life * 0.8})`;
      ctx.fillStyle = color;
      if (variant.glow) {
        ctx.shadowBlur = 10;
        ctx.shadowColor = color;
      }
      ctx.beginPath();
      ctx.arc(p.x, p.y, p.size / 2, 0, Math.PI * 2);
      ctx.fill();
    }
    this.noGlow();

    stepAll(this.waveformFragments, (f) => stepFragment(f, variant, height));
    for (const f of this.waveformFragments) {
      ctx.fillStyle = rgba(f.color, f.life);
      if (!variant.glow) {
        ctx.fillRect(f.x - f.size / 2, f.y - f.size / 2, f.size, f.size);
        continue;
      }
      ctx.save();
      ctx.translate(f.x, f.y);
      ctx.rotate(f.rotation);
      this.glow(8, f.color);
      ctx.fillRect(-f.size / 2, -f.size / 2, f.size, f.size);
      ctx.restore();
    }
  }

  drawBeam() {
    const { ctx, width, height, time: t, variant } = this;
    const color = this.stageRgb();
    const x = (this.progress / 100) * width;
    if (this.isMobile) {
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
    this.strokeGlowing(line, color, 1, variant.beamWidth, 20);
  }

  drawTextBlock() {
    const { ctx, time: t } = this;
    const color = this.stageRgb();
    const cx = this.width / 2;
    const cy = this.height / 2;
    const narrow = window.innerWidth <= COMPACT_MAX_WIDTH;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';

    const percent = `${Math.round(this.progress)}%`;
    ctx.font = 'bold 48px monospace';
    ctx.strokeStyle = '#000';
    ctx.lineWidth = 6;
    ctx.strokeText(percent, cx, cy - 60);
    ctx.shadowColor = 'rgba(0, 0, 0, 0.8)';
    ctx.shadowBlur = 10;
    ctx.fillStyle = '#fff';
    ctx.fillText(percent, cx, cy - 60);
    this.noGlow();

    ctx.font = `bold ${narrow ? 14 : 32}px monospace`;
    ctx.fillStyle = rgba(WHITE, 0.9);
    ctx.fillText(this.theme.headline, cx, cy - 20);
    ctx.font = `bold ${narrow ? 9 : 16}px monospace`;
    ctx.fillStyle = rgba(WHITE, 0.7);
    ctx.fillText(stageTextFor(this.progress), cx, cy + 20);

    for (let k = 0; k < 3; k += 1) {
      const angle = 2 * t + (k * Math.PI * 2) / 3;
      const pulse = Math.sin(6 * t + 2 * k) * 0.5 + 0.5;
      ctx.fillStyle = rgba(color, pulse);
      ctx.beginPath();
      ctx.arc(cx + Math.cos(angle) * 80, cy + Math.sin(angle) * 80, 3 + 3 * pulse, 0, Math.PI * 2);
      ctx.fill();
    }

    const barX = cx - 150;
    const barY = cy + 40;
    const fillWidth = (this.progress / 100) * 300;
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
    this.noGlow();
  }

  drawTip() {
    const tip = visibleTip(this.tips);
    if (!tip) return;
    const { ctx, time: t } = this;
    const { fade } = tip;
    const narrow = window.innerWidth <= COMPACT_MAX_WIDTH;
    const size = narrow ? 12 : 14;
    const bold = `bold ${size}px sans-serif`;
    const normal = `${size}px sans-serif`;
    ctx.font = bold;
    const box = tipBoxLayout(this.width, this.height, narrow, tip.text, (s) => ctx.measureText(s).width);

    const background = ctx.createLinearGradient(0, box.y, 0, box.y + box.height);
    background.addColorStop(0, `rgba(0, 0, 0, ${0.85 * fade})`);
    background.addColorStop(0.5, `rgba(0, 22, 8, ${0.9 * fade})`);
    background.addColorStop(1, `rgba(0, 0, 0, ${0.85 * fade})`);
    ctx.shadowColor = 'rgba(0, 0, 0, 0.8)';
    ctx.shadowBlur = 30;
    ctx.fillStyle = background;
    ctx.fillRect(box.x, box.y, box.width, box.height);
    this.noGlow();

    ctx.strokeStyle = rgba(ACCENTS.tipBorder, fade * (Math.sin(2 * t) * 0.3 + 0.7));
    ctx.lineWidth = 3;
    ctx.strokeRect(box.x, box.y, box.width, box.height);
    this.drawCornerMarks(box, fade);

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
      let x = this.width / 2 - (leadWidth + ctx.measureText(rest).width) / 2;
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

  drawCornerMarks(box, fade) {
    const { ctx } = this;
    const mark = 20;
    ctx.strokeStyle = rgba(ACCENTS.processed, fade);
    ctx.lineWidth = 2;
    ctx.beginPath();
    for (const [x, y, dx, dy] of [
      [box.x, box.y, 1, 1],
      [box.x + box.width, box.y, -1, 1],
      [box.x, box.y + box.height, 1, -1],
      [box.x + box.width, box.y + box.height, -1, -1],
    ]) {
      ctx.moveTo(x + dx * mark, y);
      ctx.lineTo(x, y);
      ctx.lineTo(x, y + dy * mark);
    }
    ctx.stroke();
  }
}
