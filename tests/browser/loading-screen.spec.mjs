// The loading screen: the bars' lighting order and times, the three waits (fonts, minimum
// time, session check) and the bound on the session check, and what the reveal shows.
import { createUser, signIn } from './support/auth.mjs';
import { DESKTOP_HOST_SCRIPT, openPaused, pollPage } from './support/shell.mjs';
import { expect, test } from './support/standin.mjs';

const LIGHTING_ORDER = [0, 19, 1, 18, 2, 17, 3, 16, 4, 15, 5, 14, 6, 13, 7, 12, 8, 11, 9, 10];
const managerUp = () => !!window.authManager;

/** Records, in page clock time, when each bar lights and when the landing gets `visible`. */
function recordLighting() {
  window.seen = { bars: [], landing: null };
  const bars = [...document.querySelectorAll('#loaderWaveform .loader-bar')];
  new MutationObserver((changes) => {
    for (const change of changes) {
      const target = change.target;
      const index = bars.indexOf(target);
      if (index >= 0 && target.classList.contains('filled') && !window.seen.bars.some((b) => b.index === index)) {
        window.seen.bars.push({ index, at: performance.now() });
      }
      if (target.id === 'landingPage' && target.classList.contains('visible') && window.seen.landing === null) {
        window.seen.landing = performance.now();
      }
    }
  }).observe(document.body, { attributes: true, attributeFilter: ['class'], subtree: true });
}

const viewState = () => ({
  landingVisible: document.getElementById('landingPage').classList.contains('visible'),
  bodyLoading: document.body.classList.contains('loading'),
  screen: document.getElementById('loadingScreen').className,
  appShown: document.getElementById('quillorbitApp').style.display,
});

test('bars light from the outside in, 60 ms apart, and the landing shows at 1580 ms and not before', async ({ page }) => {
  const start = await openPaused(page, '/', () => !!window.authManager?.supabase && document.fonts.status === 'loaded');
  await page.evaluate(recordLighting);

  await page.clock.runFor(1579);
  expect(await page.evaluate(viewState)).toEqual({ landingVisible: false, bodyLoading: true, screen: 'loading-screen', appShown: 'none' });
  const { bars } = await page.evaluate(() => window.seen);
  expect(bars.map((b) => b.index)).toEqual(LIGHTING_ORDER);
  expect(bars.map((b) => Math.round(b.at - start))).toEqual(LIGHTING_ORDER.map((_, i) => 80 + i * 60));

  await page.clock.runFor(1);
  await pollPage(page, () => window.seen.landing !== null);
  expect(await page.evaluate(() => window.seen.landing) - start).toBe(1580);
  expect(await page.evaluate(viewState)).toEqual({
    landingVisible: true, bodyLoading: false, screen: 'loading-screen fade-out', appShown: 'none',
  });
  // Clicks reach the page from the start of the fade; the screen is gone 500 ms later.
  await expect(page.locator('#loadingScreen')).toHaveCSS('pointer-events', 'none');
  await page.clock.runFor(499);
  expect(await page.evaluate(() => document.getElementById('loadingScreen').className)).toBe('loading-screen fade-out');
  await page.clock.runFor(1);
  await expect(page.locator('#loadingScreen')).toBeHidden();
});

test('fonts that never report ready hold the reveal until 2000 ms and no longer', async ({ page }) => {
  await page.addInitScript(() => {
    Object.defineProperty(FontFaceSet.prototype, 'ready', { get: () => new Promise(() => {}) });
  });
  const start = await openPaused(page, '/', () => !!window.authManager?.supabase);
  await page.evaluate(recordLighting);
  await page.clock.runFor(1999);
  expect(await page.evaluate(() => window.seen.landing)).toBeNull();
  await page.clock.runFor(1);
  await pollPage(page, () => window.seen.landing !== null);
  expect(await page.evaluate(() => window.seen.landing) - start).toBe(2000);
});

test('the main styles never hold the page scripts; the reveal waits for them and switches them on', async ({ page }) => {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/styles/app.css', async (route) => { await held; await route.continue(); });
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  await page.goto('/', { waitUntil: 'domcontentloaded' });
  await pollPage(page, () => !!window.authManager?.supabase);
  expect(await page.evaluate(() => ({
    screen: getComputedStyle(document.getElementById('loadingScreen')).position,
    app: document.querySelector('link[href="/styles/app.css"]').media,
  }))).toEqual({ screen: 'fixed', app: 'print' });

  await page.evaluate(recordLighting);
  await page.clock.runFor(1600);
  expect(await page.evaluate(() => window.seen.landing)).toBeNull();
  release();
  await pollPage(page, () => window.seen.landing !== null);
  expect(await page.evaluate(() => [...document.querySelectorAll('link[rel="stylesheet"]')]
    .filter((link) => link.media === 'print').map((link) => link.href))).toEqual([]);
});

test('the auth library failing to load still reveals the landing, within the bound, and says why', async ({ page }) => {
  test.slow(); // several page loads
  const cases = [
    // The manager exists without a client: nothing to wait for beyond the minimum time.
    { route: '**/vendor/supabase.js', revealAt: 1580, why: /Auth client unavailable/ },
    // No manager at all: the session check gives up at its bound.
    { route: '**/src/auth/supabaseAuthManager.js*', revealAt: 5000, why: /Session check still open after 5000 ms/ },
  ];
  for (const { route, revealAt, why } of cases) {
    await test.step(route, async () => {
      const logged = [];
      const onConsole = (msg) => logged.push(msg.text());
      page.on('console', onConsole);
      await page.route(route, (r) => r.abort());
      const ready = route.includes('supabase.js') ? managerUp : () => document.readyState === 'complete';
      const start = await openPaused(page, '/', ready);
      await page.evaluate(recordLighting);
      await page.clock.runFor(revealAt - 1);
      expect(await page.evaluate(() => window.seen.landing)).toBeNull();
      await page.clock.runFor(1);
      await pollPage(page, () => window.seen.landing !== null);
      expect(await page.evaluate(() => window.seen.landing) - start).toBe(revealAt);
      expect(logged.some((text) => why.test(text))).toBe(true);
      await page.unroute(route);
      page.off('console', onConsole);
    });
  }
});

test('a stored session reveals the application with the user and profile loaded, never the landing', async ({ page }) => {
  const user = await createUser({ fullName: 'Ada Reveal' });
  await page.goto('/');
  await signIn(page, user);

  await openPaused(page, '/', () => !!window.authManager?.supabase);
  await page.evaluate(recordLighting);
  await page.clock.runFor(1580);
  await pollPage(page, () => document.getElementById('loadingScreen').classList.contains('fade-out'));
  expect(await page.evaluate(() => ({
    app: document.getElementById('quillorbitApp').style.display,
    appShown: document.body.classList.contains('app-shown'),
    landing: window.seen.landing,
    profile: window.authManager.currentUser?.profile?.full_name,
  }))).toEqual({ app: 'flex', appShown: true, landing: null, profile: 'Ada Reveal' });
  await page.clock.runFor(500);
  await expect(page.locator('#userName')).toHaveText('Ada Reveal');
  await expect(page.locator('#landingPage')).toBeHidden();
});

test('a profile slower than the bound reveals the landing; the application opens once the profile is in', async ({ page }) => {
  const user = await createUser({ fullName: 'Ada Late' });
  await page.goto('/');
  await signIn(page, user);
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/rest/v1/user_profiles*', async (route) => { await held; await route.continue(); });

  const start = await openPaused(page, '/', () => !!window.authManager?.supabase);
  await page.evaluate(recordLighting);
  await page.clock.runFor(4999);
  expect(await page.evaluate(() => window.seen.landing)).toBeNull();
  await page.clock.runFor(1);
  await pollPage(page, () => document.getElementById('loadingScreen').classList.contains('fade-out'));
  const shown = () => ({
    landingAt: window.seen.landing,
    app: document.getElementById('quillorbitApp').style.display,
    appShown: document.body.classList.contains('app-shown'),
    profile: window.authManager.currentUser?.profile?.full_name ?? null,
  });
  expect(await page.evaluate(shown)).toEqual({ landingAt: start + 5000, app: 'none', appShown: false, profile: null });

  release();
  await pollPage(page, () => document.getElementById('quillorbitApp').style.display === 'flex');
  expect(await page.evaluate(shown)).toEqual({ landingAt: start + 5000, app: 'flex', appShown: true, profile: 'Ada Late' });
  await expect(page.locator('#landingPage')).toBeHidden();
});

test('in the desktop window the desktop landing, not the marketing one, follows the reveal', async ({ page }) => {
  await page.addInitScript(DESKTOP_HOST_SCRIPT);
  await page.goto('/');
  await expect(page.locator('#loadingScreen')).toBeHidden();
  await expect(page.locator('#landingPage')).toHaveClass(/visible/);
  await expect(page.locator('#landingPage')).toBeHidden();
  await expect(page.locator('#desktopAppLanding')).toBeVisible();
});
