// Shell tests: a page whose clock stands still from its first script, so timers fire only
// when a test moves the clock, while network answers still arrive in real time.

const realDelay = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

/** Polls `fn` in the page in real time (page timers are frozen) until it is truthy. */
export async function pollPage(page, fn, arg, { timeout = 30_000 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await page.evaluate(fn, arg);
    if (value) return value;
    if (Date.now() > end) throw new Error(`page never satisfied ${fn}`);
    await realDelay(50);
  }
}

/**
 * Opens `path` with a paused clock; resolves with the page's clock reading when its scripts
 * ran (nothing moves before the test does). `ready` is polled before that reading.
 */
export async function openPaused(page, path = '/', ready = () => document.readyState === 'complete') {
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  await page.goto(path);
  await pollPage(page, ready);
  return page.evaluate(() => performance.now());
}

/** Marks the desktop host's classes as its first start-up script does (root now, body once parsed). */
export const DESKTOP_HOST_SCRIPT = () => {
  const mark = (el) => el.classList.add('is-desktop-app', 'is-windows-app');
  window.windowsDesktopApp = true;
  if (document.documentElement) {
    mark(document.documentElement);
  } else {
    new MutationObserver((changes, observer) => {
      if (!document.documentElement) return;
      mark(document.documentElement);
      observer.disconnect();
    }).observe(document, { childList: true });
  }
  document.addEventListener('DOMContentLoaded', () => mark(document.body));
};
