// Page-side helpers shared by the browser tests.
import { expect } from '@playwright/test';

/** Opens the page, waits for the application object and shows the application section. */
export async function openApp(page) {
  await page.goto('/');
  await page.waitForFunction(() => window.app);
  await page.evaluate(() => window.showQuillorbitApp());
  await expect(page.locator('#quillorbitApp')).toBeVisible();
  // The loading screen covers the page until its reveal; a click before then would land on it.
  await expect(page.locator('#loadingScreen')).toBeHidden();
}

/** Makes the page report itself hidden (a minimised window) or shown, as the browser does. */
export async function setPageHidden(page, hidden) {
  await page.evaluate((value) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => value });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (value ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

/** The page's animations now: each one's play state, name, and the properties its keyframes set. */
export const animationsNow = (page) => page.evaluate(() => document.getAnimations().map((a) => ({
  state: a.playState,
  name: a.animationName ?? a.id,
  properties: [...new Set(a.effect.getKeyframes().flatMap(Object.keys))]
    .filter((key) => !['offset', 'computedOffset', 'easing', 'composite'].includes(key)).sort(),
})));

/**
 * An init script that makes the page's Blob streams plain ones, as in engines without byte
 * streams (WebKit), whose paths the page then takes.
 */
export const withoutByteStreams = () => {
  const getReader = ReadableStream.prototype.getReader;
  ReadableStream.prototype.getReader = function plainReader(options) {
    if (options?.mode === 'byob') throw new TypeError('byte streams are not supported');
    return getReader.call(this, options);
  };
};
