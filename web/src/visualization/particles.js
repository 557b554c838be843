// Particle effects of the processing display: how each kind is born and how it ages per
// frame. Pure: the random source is passed in, and `step*` answers whether the item lives on.

const uniform = (random, lo, hi) => lo + random() * (hi - lo);

/** A firework bursting at (x, y) in a colour. */
export function createFirework(x, y, color, variant, random = Math.random) {
  const particles = [];
  for (let i = 0; i < variant.firework.particles; i += 1) {
    particles.push({ x, y, vx: uniform(random, -7.5, 7.5), vy: uniform(random, -7.5, 7.5), life: 1, trail: [] });
  }
  return { color, life: 1, particles };
}

/** Ages a firework one frame; false once it has burnt out or lost every particle. */
export function stepFirework(firework, variant) {
  firework.life -= 0.02;
  for (const p of firework.particles) {
    if (variant.firework.trails) {
      p.trail.push({ x: p.x, y: p.y });
      if (p.trail.length > 10) p.trail.shift();
    }
    p.x += p.vx;
    p.y += p.vy;
    p.vy += 0.2;
    p.life -= 0.025;
  }
  firework.particles = firework.particles.filter((p) => p.life > 0);
  return firework.life > 0 && firework.particles.length > 0;
}

/** An expanding ring set at (x, y). */
export function createExplosion(x, y, color, variant) {
  return { x, y, color, radius: 0, maxRadius: variant.explosion.maxRadius, intensity: 1 };
}

/** Grows an explosion one frame; false at its largest radius or once it has faded. */
export function stepExplosion(explosion, variant) {
  explosion.radius += variant.explosion.growth;
  explosion.intensity *= 0.92;
  return explosion.radius < explosion.maxRadius && explosion.intensity >= 0.1;
}

/** A jagged bolt between two points; every inner joint is shifted by one random amount. */
export function createBolt(from, to, color, variant, random = Math.random) {
  const { segments, jitter } = variant.bolt;
  const points = [];
  for (let i = 0; i <= segments; i += 1) {
    const f = i / segments;
    const shift = i === 0 || i === segments ? 0 : uniform(random, -jitter, jitter);
    points.push({ x: from.x + (to.x - from.x) * f + shift, y: from.y + (to.y - from.y) * f + shift });
  }
  return { color, points, life: 1 };
}

/** Fades a bolt one frame; false once it is gone. */
export function stepBolt(bolt) {
  bolt.life -= 0.05;
  return bolt.life > 0;
}

/** A drifting dot in a green hue. */
export function createFloater(x, y, variant, random = Math.random) {
  const [smallest, largest] = variant.floater.size;
  return {
    x, y,
    vx: uniform(random, -2, 2),
    vy: uniform(random, -2, 2),
    size: uniform(random, smallest, largest),
    hue: uniform(random, 100, 160),
    life: 1,
  };
}

/** Moves a floating particle one frame, bouncing off the canvas edges; false once faded. */
export function stepFloater(p, variant, width, height) {
  p.x += p.vx;
  p.y += p.vy;
  if (p.x < 0 || p.x > width) p.vx = -p.vx;
  if (p.y < 0 || p.y > height) p.vy = -p.vy;
  p.life -= variant.floater.decay;
  return p.life > 0;
}

/** A square chip thrown off the top of a processed waveform bar. */
export function createFragment(x, y, color, variant, random = Math.random) {
  const [smallest, largest] = variant.fragment.size;
  return {
    x, y, color,
    vx: uniform(random, -4, 4),
    vy: uniform(random, -6, 2),
    size: uniform(random, smallest, largest),
    rotation: uniform(random, 0, Math.PI * 2),
    spin: uniform(random, -0.1, 0.1),
    life: 1,
  };
}

/** Moves a fragment one frame under gravity; false once faded or 50 pixels below the canvas. */
export function stepFragment(f, variant, height) {
  f.x += f.vx;
  f.y += f.vy;
  f.vy += 0.3;
  f.rotation += f.spin;
  f.life -= variant.fragment.decay;
  return f.life > 0 && f.y <= height + 50;
}

/** Ages every item of a list in place, dropping those whose step answers false. */
export function stepAll(list, step) {
  let kept = 0;
  for (const item of list) if (step(item)) list[kept++] = item;
  list.length = kept;
  return list;
}
