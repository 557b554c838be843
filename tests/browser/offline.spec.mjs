// Host detection and the offline overlay: probes only inside a host, the load check 200 ms
// after parsing, the browser's offline and online events, and the overlay's retry.
import { DESKTOP_HOST_SCRIPT, openPaused, pollPage } from './support/shell.mjs';
import { expect, steer, test } from './support/standin.mjs';

/**
 * Records each probe the page sends, with its options. While `window.holdProbes` is set a
 * probe gets no answer until the page aborts it or the test calls `window.failHeldProbes()`.
 */
const PROBE_RECORDER = () => {
  window.probes = [];
  const held = [];
  window.failHeldProbes = () => held.splice(0).forEach((fail) => fail(new TypeError('Failed to fetch')));
  const original = window.fetch;
  window.fetch = function recordProbe(input, options) {
    if (new URL(String(input), location.href).pathname !== '/favicon.ico') return original.apply(this, arguments);
    window.probes.push({ method: options?.method, mode: options?.mode, cache: options?.cache, at: performance.now() });
    if (!window.holdProbes) return original.apply(this, arguments);
    return new Promise((resolve, reject) => {
      held.push(reject);
      options?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
    });
  };
};

const offlineClass = () => document.body.classList.contains('app-offline');
const probeCount = () => window.probes.length;

test('a plain browser never probes and never marks the page offline', async ({ page, context }) => {
  await page.addInitScript(PROBE_RECORDER);
  await page.goto('/');
  await expect(page.locator('#landingPage')).toHaveClass(/visible/);
  await context.setOffline(true);
  await page.waitForTimeout(300);
  await context.setOffline(false);
  await page.waitForTimeout(300);
  expect(await page.evaluate(() => ({ probes: window.probes, offline: document.body.classList.contains('app-offline'), desktop: window.checkDesktopHost() })))
    .toEqual({ probes: [], offline: false, desktop: false });
  await expect(page.locator('#appOfflineOverlay')).toBeHidden();
});

test('in the desktop window the load check probes 200 ms after parsing; only a failed request is offline', async ({ page }) => {
  test.slow(); // several page loads
  await page.addInitScript(DESKTOP_HOST_SCRIPT);
  await page.addInitScript(PROBE_RECORDER);
  const cases = [
    { name: 'dropped connection', probe: { drop: true }, offline: true },
    { name: 'error status', probe: { status: 500 }, offline: false },
    { name: 'no answer: aborted after 5000 ms', hold: true, offline: true },
  ];
  for (const { name, probe, hold, offline } of cases) {
    await test.step(name, async () => {
      await steer({ probe: probe ?? null });
      // The clock stands still from the first script, so parsing ended at the current reading.
      await openPaused(page, '/', () => document.readyState !== 'loading');
      if (hold) await page.evaluate(() => { window.holdProbes = true; });
      await page.clock.runFor(199);
      expect(await page.evaluate(probeCount)).toBe(0);
      await page.clock.runFor(1);
      const [sent] = await page.evaluate(() => window.probes);
      expect(sent).toMatchObject({ method: 'HEAD', mode: 'no-cors', cache: 'no-store' });
      if (hold) {
        await page.clock.runFor(4999);
        expect(await page.evaluate(offlineClass)).toBe(false);
        await page.clock.runFor(1);
      }
      if (offline) await pollPage(page, offlineClass);
      else await page.waitForTimeout(500);
      expect(await page.evaluate(offlineClass)).toBe(offline);
      await expect(page.locator('#appOfflineOverlay')).toBeVisible({ visible: offline });
    });
  }
});

test('losing the network shows the overlay at once; it goes only after a probe succeeds; retry reloads', async ({ page, context }) => {
  test.slow(); // several page loads
  await page.addInitScript(DESKTOP_HOST_SCRIPT);
  await page.addInitScript(PROBE_RECORDER);
  await page.goto('/');
  await expect(page.locator('#landingPage')).toHaveClass(/visible/);
  await page.waitForTimeout(300);
  const loadProbes = await page.evaluate(probeCount);

  await context.setOffline(true);
  await expect(page.locator('#appOfflineOverlay')).toBeVisible();
  expect(await page.evaluate(probeCount)).toBe(loadProbes);
  // The overlay lies above everything the page shows.
  expect(await page.evaluate(() => !!document.elementFromPoint(innerWidth / 2, 40).closest('#appOfflineOverlay'))).toBe(true);

  // Back online, but the origin does not answer: the overlay stays.
  await steer({ probe: { drop: true } });
  await context.setOffline(false);
  await expect.poll(() => page.evaluate(probeCount)).toBe(loadProbes + 1);
  await page.waitForTimeout(300);
  await expect(page.locator('#appOfflineOverlay')).toBeVisible();

  // "Try Again" while the origin still fails: "Connecting..." until the probe fails, then back.
  const button = page.locator('.offline-retry-btn');
  const look = () => button.evaluate((b) => [b.textContent, b.style.opacity, b.style.pointerEvents]);
  await page.evaluate(() => { window.holdProbes = true; });
  await button.click();
  await expect.poll(look).toEqual(['Connecting...', '0.7', 'none']);
  await page.evaluate(() => window.failHeldProbes());
  await expect.poll(look).toEqual(['Try Again', '1', 'auto']);

  // Offline as the browser sees it: no probe at all.
  await context.setOffline(true);
  const before = await page.evaluate(probeCount);
  await button.click();
  await expect.poll(look).toEqual(['Try Again', '1', 'auto']);
  expect(await page.evaluate(probeCount)).toBe(before);

  // Once the origin answers, "Try Again" reloads the page.
  await context.setOffline(false);
  await steer({ probe: null });
  await page.evaluate(() => { window.holdProbes = false; window.beforeRetry = true; });
  await Promise.all([page.waitForEvent('load'), button.click()]);
  expect(await page.evaluate(() => window.beforeRetry)).toBeUndefined();
  await page.waitForTimeout(500);
  expect(await page.evaluate(offlineClass)).toBe(false);
});
