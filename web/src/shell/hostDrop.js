// The desktop host's hand-over of a dropped song: its WebKit gives a page no File for a drop from
// another program, so the host answers the file chooser that the named input opens next with the
// dropped file, which then reaches the input's `change` listener exactly as a picked one.
const TAKE_COMMAND = 'plugin:drop|take';

/** True when the page runs in the desktop host, which hands dropped files over. */
export function hostHandsOverDrops() {
  return Boolean(window.__QUILL_INTERNALS__);
}

/** Asks the host to hand its last drop to the file input `inputId`; true when it held one. */
export function takeDroppedFile(inputId) {
  return window.__QUILL_INTERNALS__.invoke(TAKE_COMMAND, { input: inputId });
}
