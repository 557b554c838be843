// Long audio work runs in slices; between two slices the page gets the thread back, so that no
// single task keeps it long enough to freeze input or drawing.

/** Resolves in a new task: `scheduler.yield` where the platform has it, else a message round. */
export function nextTask() {
  if (typeof globalThis.scheduler?.yield === 'function') return globalThis.scheduler.yield();
  // Nested zero-delay timers are clamped to 4 ms; a message is not.
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Frames handled in one slice: about 1 Mi, a few milliseconds of work each. */
export const FRAMES_PER_TASK = 1 << 20;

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
