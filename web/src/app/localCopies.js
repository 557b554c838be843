// The stem players' switch to their local copies: one player at a time, never under a conversion
// (a mix, a download) and, where Blobs have no byte streams, only once the page has converted
// nothing for a while. There (WebKit) a media element that loads a copy held in memory reads it
// through the page thread, seconds of copying for a long stem that cannot be called off once
// begun: a save or a mix that starts meanwhile waits behind it. So one loads at a time, the next
// only once it has its data, and none soon after a conversion, when the next one often comes.
import { blobsHaveByteStreams } from '../audio/framePieces.js';

/** How long a switched player may load before the next one starts, at the most (a long stem takes WebKit seconds). */
const LOAD_ALLOWANCE_MS = 20_000;
/** Once a player has its data, the rest of its load still comes; the next waits this long. */
const AFTER_DATA_MS = 1000;
/**
 * How long after the last conversion the switches go on: a save is followed by its dialog, and
 * the next save often comes within seconds.
 */
const QUIET_MS = 15_000;
/** How often a waiting switch looks whether the holds are over. */
const HELD_CHECK_MS = 250;

const queue = []; // {audio, local, apply, current}
let running = false;
let holds = 0;
let heldUntil = 0; // performance.now() before which no switch starts

/**
 * Holds back further switches until the answered function is called (holds may overlap), and
 * where Blobs have no byte streams until QUIET_MS after.
 */
export function holdLocalCopies() {
  holds += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holds -= 1;
    if (!blobsHaveByteStreams()) heldUntil = Math.max(heldUntil, performance.now() + QUIET_MS);
  };
}

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

/** Resolves once no hold is on and the quiet after the last one is over. */
async function untilQuiet() {
  for (;;) {
    if (holds > 0) await sleep(HELD_CHECK_MS);
    else if (performance.now() < heldUntil) await sleep(heldUntil - performance.now());
    else return;
  }
}

/**
 * Has `apply(audio, local)` point a player at its local copy in its turn. A switch whose player
 * has left the page, or whose copy is no longer the stem's (`current()` answers false), is dropped.
 */
export function queueLocalCopy(audio, local, apply, current = () => true) {
  queue.push({ audio, local, apply, current });
  if (!running) run();
}

async function run() {
  running = true;
  try {
    while (queue.length) {
      await untilQuiet();
      const { audio, local, apply, current } = queue.shift();
      if (!audio.isConnected || !current()) continue;
      apply(audio, local);
      if (audio.src === local) await loaded(audio);
    }
  } finally {
    running = false;
  }
}

/** Resolves once the player has loaded enough of its copy for the next to start, or has given up. */
function loaded(audio) {
  return new Promise((resolve) => {
    const events = ['canplaythrough', 'suspend', 'error']; // not 'stalled': WebKit stalls while it copies
    let timer = setTimeout(done, LOAD_ALLOWANCE_MS);
    const afterData = () => {
      clearTimeout(timer);
      timer = setTimeout(done, AFTER_DATA_MS);
    };
    function done() {
      clearTimeout(timer);
      for (const name of events) audio.removeEventListener(name, done);
      audio.removeEventListener('loadeddata', afterData);
      resolve();
    }
    for (const name of events) audio.addEventListener(name, done);
    audio.addEventListener('loadeddata', afterData);
  });
}
