// Lets the page handle input and paint between slices of long work.

/** Resolves on a fresh task: scheduler.yield where the platform has it, else a message round trip. */
export function yieldToPage() {
  if (typeof globalThis.scheduler?.yield === 'function') return globalThis.scheduler.yield();
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}
