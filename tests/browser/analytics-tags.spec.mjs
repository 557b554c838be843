// Analytics and advertising tags never see sign-in tokens: with tokens in the address they
// wait until it is clean, and on a load where it never is they do not run at all.
import { openPaused } from './support/shell.mjs';
import { expect, test } from './support/standin.mjs';

const TAGS = {
  clarityId: 'clar1', clarityScriptUrl: '/__fake-tags/clarity/',
  googleAdsId: 'AW-1', gtagScriptUrl: '/__fake-tags/gtag.js',
  metaPixelId: '4242', metaPixelScriptUrl: '/__fake-tags/pixel.js',
};

/** Serves the build configuration with the fake tags, and the tags, which note the address they saw. */
async function fakeTags(page) {
  const ran = [];
  await page.route('**/build-config.js', async (route) => {
    const original = await (await route.fetch()).text();
    let body = original;
    for (const [key, value] of Object.entries(TAGS)) {
      body = body.replace(new RegExp(`"${key}": "[^"]*"`), `"${key}": ${JSON.stringify(value)}`);
    }
    await route.fulfill({ contentType: 'text/javascript', body });
  });
  await page.route('**/__fake-tags/**', (route) => {
    ran.push({ request: route.request().url() });
    route.fulfill({
      contentType: 'text/javascript',
      body: 'window.tagsSaw = (window.tagsSaw || []).concat([location.href, JSON.stringify(window.dataLayer || [])]);',
    });
  });
  return ran;
}

test('tags run at once on a plain address, and only after the address is clean when it carries tokens', async ({ page }) => {
  const ran = await fakeTags(page);
  await page.goto('/');
  await expect.poll(() => ran.length).toBe(3);
  await expect.poll(() => page.evaluate(() => window.tagsSaw?.length)).toBe(6);

  ran.length = 0;
  await page.goto('/?via=mail#access_token=leak-a&refresh_token=leak-r&expires_in=3600&token_type=bearer');
  await page.waitForTimeout(1000);
  const dirty = await page.evaluate(() => window.location.hash.includes('leak'));
  if (dirty) {
    expect(ran).toEqual([]);
    await page.evaluate(() => window.history.replaceState(null, '', '/'));
  }
  await expect.poll(() => ran.length).toBe(3);
  await expect.poll(() => page.evaluate(() => window.tagsSaw?.length)).toBe(6);
  const seen = [...ran.map((r) => r.request), ...await page.evaluate(() => window.tagsSaw)];
  expect(seen.filter((text) => text.includes('leak'))).toEqual([]);
});

test('an address that is never cleaned loads no tag, and says so', async ({ page }) => {
  const ran = await fakeTags(page);
  const logged = [];
  page.on('console', (msg) => logged.push(msg.text()));
  await openPaused(page, '/?code=leak-code');
  await page.clock.runFor(10_000);
  await page.waitForTimeout(500);
  await page.clock.runFor(5_000);
  expect(ran).toEqual([]);
  expect(await page.evaluate(() => ({ gtag: typeof window.gtag, fbq: typeof window.fbq, clarity: typeof window.clarity })))
    .toEqual({ gtag: 'undefined', fbq: 'undefined', clarity: 'undefined' });
  expect(logged).toContain('⚠️ Analytics tags skipped: the address kept its sign-in parameters');
});
