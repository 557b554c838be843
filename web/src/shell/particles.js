// Floating particles of the landing's and the application's background boxes.

const PARTICLE_COUNT = 15;

/** A value drawn uniformly from [low, high). */
const between = (low, high) => low + Math.random() * (high - low);

/** Adds fifteen particles to `box` unless it already has some; false when it had. */
export function addParticles(box) {
  if (box.querySelector('.particle')) return false;
  for (let i = 0; i < PARTICLE_COUNT; i += 1) {
    const particle = document.createElement('div');
    particle.className = 'particle';
    const size = `${between(2, 6)}px`;
    Object.assign(particle.style, {
      width: size,
      height: size,
      left: `${between(0, 100)}%`,
      top: `${between(0, 100)}%`,
      animationDelay: `${between(0, 20)}s`,
      animationDuration: `${between(20, 30)}s`,
    });
    box.append(particle);
  }
  return true;
}
