// Keeps the page's motion cheap at rest. Every animation holds still while the window is hidden
// or minimised, and while some work asks for it: root classes that the styles pause every
// animation under. Where the window paints on the CPU, looping motion moves in steps instead of
// on every frame.

const HIDDEN_CLASS = 'page-hidden';
const HELD_CLASS = 'motion-held';
/** Root classes under which every animation holds still (see app.css). */
const HOLDING_CLASSES = [HIDDEN_CLASS, HELD_CLASS];
let holds = 0;
/** Loops at least this long are ambient (background grids, glows and particles, the logos' glow). */
export const SLOW_LOOP_MS = 4000;
/**
 * Ambient loops move a few pixels or shades a second: once a second, in one repaint, reads the
 * same, and a step repaints the whole window behind the page.
 */
export const AMBIENT_STEP_MS = 1000;
/** Quicker loops (bars, the drop zone's scanning line, spinners) move 12 times a second: still motion to the eye. */
export const BRISK_STEP_MS = 1000 / 12;

/** Keeps the root's `page-hidden` class in step with the page's visibility, from now on. */
export function holdMotionWhileHidden(doc = document) {
  const follow = () => doc.documentElement.classList.toggle(HIDDEN_CLASS, doc.hidden);
  doc.addEventListener('visibilitychange', follow);
  follow();
}

/** Holds every animation of the page until the answered function is called; holds may overlap. */
export function holdMotion(doc = document) {
  holds += 1;
  doc.documentElement.classList.add(HELD_CLASS);
  return () => {
    holds -= 1;
    if (holds === 0) doc.documentElement.classList.remove(HELD_CLASS);
  };
}

/**
 * For a window painted on the CPU, where each frame of any motion repaints what moved: marks the
 * root `software-drawing` and from now on moves the page's endless CSS animations in steps, each
 * on its own keyframes, timing and phase: the ambient ones every AMBIENT_STEP_MS, all in the same
 * step so that a step repaints the window once, the quicker ones every BRISK_STEP_MS. Animations
 * that end (fades, reveals) and less motion are left alone; nothing moves while a holding class
 * is on the root.
 */
export function stepLoopingMotion(doc = document) {
  doc.documentElement.classList.add('software-drawing');
  const origins = new WeakMap(); // animation -> the timeline time at which its current time is 0
  const step = (ambient) => {
    const root = doc.documentElement;
    if (HOLDING_CLASSES.some((name) => root.classList.contains(name))) return;
    const now = doc.timeline.currentTime;
    if (now === null) return;
    for (const animation of doc.getAnimations()) {
      if (typeof animation.animationName !== 'string') continue; // CSS animations only
      const { iterations, duration } = animation.effect.getComputedTiming();
      if (iterations !== Infinity || (duration >= SLOW_LOOP_MS) !== ambient) continue;
      let origin = origins.get(animation);
      if (origin === undefined) {
        origin = animation.startTime ?? now - (animation.currentTime ?? 0);
        origins.set(animation, origin);
        animation.pause(); // moved here only from now on
      }
      animation.currentTime = now - origin;
    }
  };
  step(true);
  step(false);
  const view = doc.defaultView;
  return [view.setInterval(step, AMBIENT_STEP_MS, true), view.setInterval(step, BRISK_STEP_MS, false)];
}
