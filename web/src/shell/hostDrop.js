// The desktop host's hand-over of a dropped song: its WebKit gives a page no File for a drop from
// another program, so the host keeps that drop's files for the page to take once, each read from
// a one-time address of the host's own scheme (the bytes never cross the command bridge).
const TAKE_COMMAND = 'plugin:drop|take';

/** True when the page runs in the desktop host, which hands dropped files over. */
export function hostHandsOverDrops() {
  return Boolean(window.__QUILL_INTERNALS__);
}

/** The first file of the last drop on the host's window as a File, or null when it holds none. */
export async function takeDroppedFile() {
  const offers = await window.__QUILL_INTERNALS__.invoke(TAKE_COMMAND, {});
  const first = Array.isArray(offers) ? offers[0] : null;
  if (!first) return null;
  const response = await fetch(first.url);
  if (!response.ok) throw new Error(`the dropped file could not be read (${response.status})`);
  return new File([await response.blob()], first.name, { type: first.type });
}
