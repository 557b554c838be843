// The stem players' switch to their local copies: one player at a time, never under a conversion
// (a mix, a download) and, where Blobs have no byte streams, only once the page has converted
// nothing for a while. There (WebKit) a media element that loads a copy held in memory reads it
// through the page thread and keeps it: seconds of copying for a long stem, which a save or the
// mix would wait behind. So only one loads at a time, and a conversion that begins meanwhile
// puts that player back as it was; it takes its turn again once the conversions are over.
import { blobsHaveByteStreams } from '../audio/framePieces.js';

/** How long a switched player may load before the next one starts, at the most (a long stem takes WebKit seconds). */
const LOAD_ALLOWANCE_MS = 20_000;
/** Once a player has its data, the rest of its load still comes; the next waits this long. */
const AFTER_DATA_MS = 1000;
/** How long after the last conversion the switches go on: downloads often come one after another. */
const QUIET_MS = 5000;
/** How often a waiting switch looks whether the holds are over. */
const HELD_CHECK_MS = 250;

const queue = []; // {audio, local, apply, current}
let running = false;
let putBack = null; // puts the player whose copy is loading back as it was, if it can
let holds = 0;
let heldUntil = 0; // performance.now() before which no switch starts

/**
 * Holds back further switches until the answered function is called (holds may overlap), and
 * where Blobs have no byte streams until QUIET_MS after; there it also puts back the player
 * whose copy is loading.
 */
export function holdLocalCopies() {
  holds += 1;
  if (!blobsHaveByteStreams()) putBack?.();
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
 * has left the page, or whose copy is no longer the stem's (`current()` answers false), is
 * dropped. `apply` may answer a function that puts the player back as it was and answers true,
 * or answers false when it cannot (the player plays, say): a hold that comes while the copy loads
 * calls it, and the player takes its turn again.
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
      const entry = queue.shift();
      const { audio, local, apply, current } = entry;
      if (!audio.isConnected || !current()) continue;
      const undo = apply(audio, local);
      if (audio.src === local && await loaded(audio, undo) === 'put back') queue.unshift(entry);
    }
  } finally {
    running = false;
  }
}

/**
 * Resolves once the player has loaded enough of its copy for the next to start, or has given up
 * ("loaded"), or once a hold has put it back with `undo` ("put back").
 */
function loaded(audio, undo) {
  return new Promise((resolve) => {
    const events = ['canplaythrough', 'suspend', 'error'];
    let timer = setTimeout(done, LOAD_ALLOWANCE_MS);
    const afterData = () => {
      clearTimeout(timer);
      timer = setTimeout(done, AFTER_DATA_MS);
    };
    function finish(outcome) {
      clearTimeout(timer);
      putBack = null;
      for (const name of events) audio.removeEventListener(name, done);
      audio.removeEventListener('loadeddata', afterData);
      resolve(outcome);
    }
    function done() {
      finish('loaded');
    }
    if (typeof undo === 'function') {
      putBack = () => {
        if (undo()) finish('put back');
      };
    }
    for (const name of events) audio.addEventListener(name, done);
    audio.addEventListener('loadeddata', afterData);
  });
}
