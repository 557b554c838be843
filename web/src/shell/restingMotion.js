// Holds the page's animations still while the window is hidden or minimised: a root class that
// the styles pause every animation under, set and cleared as the page's visibility changes.

const HIDDEN_CLASS = 'page-hidden';

/** Keeps the root's `page-hidden` class in step with the page's visibility, from now on. */
export function holdMotionWhileHidden(doc = document) {
  const follow = () => doc.documentElement.classList.toggle(HIDDEN_CLASS, doc.hidden);
  doc.addEventListener('visibilitychange', follow);
  follow();
}
