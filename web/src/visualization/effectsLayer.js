// The processing display's short-lived effects: fireworks, explosions, energy bolts, floating
// particles and waveform fragments. Each frame may spawn one of each; every list is then stepped
// and drawn in that order. The particle rules themselves live in particles.js.
import { clearGlow, setGlow, strokeGlowing } from './glow.js';
import {
  createBolt, createExplosion, createFirework, createFloater, createFragment,
  stepAll, stepBolt, stepExplosion, stepFirework, stepFloater, stepFragment,
} from './particles.js';
import { explosionsAllowed, rgba, WHITE } from './vizRules.js';
import { processedCount, waveformPoint } from './waveformLayer.js';

/** Empty effect lists. */
export function createEffects() {
  return { fireworks: [], explosions: [], energyBolts: [], floatingParticles: [], waveformFragments: [] };
}

/** True while any effect is still alive. */
export function hasEffects(effects) {
  return effects.fireworks.length + effects.explosions.length + effects.energyBolts.length
    + effects.floatingParticles.length + effects.waveformFragments.length > 0;
}

function spawnEffects(effects, scene) {
  const { width, height, variant, color } = scene;
  const data = scene.waveformData;
  const hasWave = !!(data && data.length);
  const randomPoint = () => ({ x: Math.random() * width, y: Math.random() * height });

  if (hasWave && Math.random() < variant.firework.chance) {
    const { x, y } = waveformPoint(scene, Math.floor(Math.random() * data.length));
    effects.fireworks.push(createFirework(x, y, color, variant));
  }
  if (explosionsAllowed(scene.progress) && Math.random() < variant.explosion.chance) {
    const { x, y } = randomPoint();
    effects.explosions.push(createExplosion(x, y, color, variant));
  }
  if (Math.random() < variant.bolt.chance) {
    effects.energyBolts.push(createBolt(randomPoint(), randomPoint(), color, variant));
  }
  if (effects.floatingParticles.length < variant.floater.max && Math.random() < variant.floater.chance) {
    const { x, y } = randomPoint();
    effects.floatingParticles.push(createFloater(x, y, variant));
  }
  const processed = processedCount(scene);
  if (hasWave && processed > 0 && Math.random() < variant.fragment.chance) {
    const { x, y } = waveformPoint(scene, Math.floor(Math.random() * processed));
    effects.waveformFragments.push(createFragment(x, y, color, variant));
  }
}

function drawFireworks(ctx, fireworks, variant) {
  for (const fw of fireworks) {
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
}

function drawExplosions(ctx, explosions, variant, compact) {
  for (const ex of explosions) {
    for (let k = 0; k < variant.explosion.rings; k += 1) {
      const r = ex.radius - k * 20;
      if (r <= 0) continue;
      ctx.strokeStyle = rgba(ex.color, ex.intensity / (k + 1));
      ctx.lineWidth = compact ? 2 : 4 - k;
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
}

function drawBolts(ctx, bolts, variant) {
  for (const bolt of bolts) {
    const path = new Path2D();
    bolt.points.forEach((p, i) => (i === 0 ? path.moveTo(p.x, p.y) : path.lineTo(p.x, p.y)));
    strokeGlowing(ctx, variant, path, bolt.color, bolt.life, variant.bolt.width, 15);
  }
}

function drawFloaters(ctx, floaters, variant) {
  for (const p of floaters) {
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
  clearGlow(ctx);
}

function drawFragments(ctx, fragments, variant) {
  for (const f of fragments) {
    ctx.fillStyle = rgba(f.color, f.life);
    if (!variant.glow) {
      ctx.fillRect(f.x - f.size / 2, f.y - f.size / 2, f.size, f.size);
      continue;
    }
    ctx.save();
    ctx.translate(f.x, f.y);
    ctx.rotate(f.rotation);
    setGlow(ctx, variant, 8, f.color);
    ctx.fillRect(-f.size / 2, -f.size / 2, f.size, f.size);
    ctx.restore();
  }
}

/** Spawns this frame's effects, then steps and draws every list in turn. */
export function drawEffectsLayer(ctx, effects, scene) {
  const { variant, width, height } = scene;
  spawnEffects(effects, scene);
  stepAll(effects.fireworks, (fw) => stepFirework(fw, variant));
  drawFireworks(ctx, effects.fireworks, variant);
  stepAll(effects.explosions, (ex) => stepExplosion(ex, variant));
  drawExplosions(ctx, effects.explosions, variant, scene.isMobile);
  stepAll(effects.energyBolts, stepBolt);
  drawBolts(ctx, effects.energyBolts, variant);
  stepAll(effects.floatingParticles, (p) => stepFloater(p, variant, width, height));
  drawFloaters(ctx, effects.floatingParticles, variant);
  stepAll(effects.waveformFragments, (f) => stepFragment(f, variant, height));
  drawFragments(ctx, effects.waveformFragments, variant);
}
