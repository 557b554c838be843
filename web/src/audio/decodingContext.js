// Decoding needs an audio context; each one made here is closed again, also when decoding fails,
// since browsers limit how many may be open at once.

/** Runs `work(context)` with a new audio context at the platform's default rate, then closes it. */
export async function withDecodingContext(work) {
  const Context = globalThis.AudioContext || globalThis.webkitAudioContext;
  const context = new Context();
  try {
    return await work(context);
  } finally {
    context.close().catch(() => {});
  }
}
