// Long audio work runs in slices; between two slices the page gets the thread back, so that no
// single task keeps it long enough to freeze input or drawing.

const YIELD_MESSAGE = `quill-yield-${Math.random().toString(36).slice(2)}`;
const waiting = []; // resolvers of the yields posted to the window, oldest first
const inWindow = globalThis.window === globalThis;

// Listening from the first import on, before the page's own listeners: they never see a yield.
if (inWindow) {
  globalThis.addEventListener('message', (event) => {
    if (event.source !== globalThis || event.data !== YIELD_MESSAGE) return;
    event.stopImmediatePropagation();
    waiting.shift()?.();
  }, true);
}

/**
 * A new task through a message posted to the page's own window: handed over inside the page's
 * process. A message port can travel through another process first (WebKit routes every port
 * message through its network process, where it waits behind the page's other requests).
 */
function windowMessageTask() {
  return new Promise((resolve) => {
    waiting.push(resolve);
    globalThis.postMessage(YIELD_MESSAGE, '*');
  });
}

/** A new task through a message port (workers, which have no window of their own). */
function portTask() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/**
 * Resolves in a new task: `scheduler.yield` where the platform has it, else a message (nested
 * zero-delay timers are clamped to 4 ms; a message is not).
 */
export function nextTask() {
  if (typeof globalThis.scheduler?.yield === 'function') return globalThis.scheduler.yield();
  return inWindow ? windowMessageTask() : portTask();
}

/**
 * Frames handled in one slice: a few milliseconds of work on a quiet machine, and room to spare
 * where first touching fresh memory is slow (each slice writes 1 to 2 MiB of it).
 */
export const FRAMES_PER_TASK = 1 << 18;

/**
 * Calls `work(from, to)` for consecutive ranges of at most `step` items covering 0..`length`,
 * yielding between them; answers when the last range is done.
 */
export async function inTasks(length, work, step = FRAMES_PER_TASK) {
  for (let from = 0; from < length; from += step) {
    if (from > 0) await nextTask();
    await work(from, Math.min(from + step, length));
  }
}
