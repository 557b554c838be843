// Page start-up with an auth answer in the address: what the sign-in dialog shows, the
// address left behind, the view, and when the start-up script looks for a session.
import { createUser, mailLinkReturn, socialReturn } from './support/auth.mjs';
import { expect, test } from './support/standin.mjs';

// Records, by the page's clock, when the start-up script's `init` call resolved and when it
// or the landing's launch asked the client for a session (callers told apart by the stack).
const RECORD_CHECKS = () => {
  window.__checks = { initDone: null, sessions: [], dialog: [], launchAsks: [] };
  let manager;
  let ui;
  Object.defineProperty(window, 'authUI', {
    configurable: true,
    get: () => ui,
    set(value) {
      ui = value;
      for (const name of ['show', 'showError', 'showSuccess', 'showPasswordResetForm']) {
        const original = value[name].bind(value);
        value[name] = (...args) => {
          window.__checks.dialog.push([name, ...args.map(String)]);
          return original(...args);
        };
      }
    },
  });
  Object.defineProperty(window, 'authManager', {
    configurable: true,
    get: () => manager,
    set(value) {
      manager = value;
      const auth = value?.supabase?.auth;
      if (auth) {
        const getSession = auth.getSession.bind(auth);
        auth.getSession = (...args) => {
          // Only the script's and the landing's calls: the client asks for the session itself too.
          const caller = new Error().stack.split('\n')[2] ?? '';
          if (caller.includes('checkExistingSession')) window.__checks.sessions.push(Date.now());
          if (!caller.includes('showAppForSession')) return getSession(...args);
          const ask = { at: Date.now(), answered: false };
          window.__checks.launchAsks.push(ask);
          return getSession(...args).finally(() => { ask.answered = true; });
        };
      }
      const init = value.init.bind(value);
      value.init = async () => {
        const fromStartUp = new Error().stack.includes('authStartup.js');
        const result = await init();
        if (fromStartUp) window.__checks.initDone = Date.now();
        return result;
      };
    },
  });
};

const UNTAKEN_SOCIAL_RETURN = '/#access_token=revoked&expires_in=3600&provider_token=p&refresh_token=revoked&token_type=bearer';
const CONFIRMED = '✅ Email confirmed! Please log in with your credentials.';

/** Moves the paused page clock on, 100 ms at a time, until `ms` have passed since the script's `init` resolved. */
async function runUntilAfterInit(page, ms) {
  for (let step = 0; step < 1000; step += 1) {
    const done = await page.evaluate((wait) => window.__checks.initDone !== null
      && Date.now() >= window.__checks.initDone + wait, ms);
    if (done) return;
    await page.clock.runFor(100);
  }
  throw new Error('the start-up script never finished its init');
}

/** The path and fragment of an absolute address. */
const pathOf = (address) => { const url = new URL(address); return url.pathname + url.search + url.hash; };

test('start-up addresses: dialog, cleaned address, view and session checks', async ({ page, standin }) => {
  const origin = standin.addresses.webOrigin;
  const cases = [
    { name: 'expired link', path: '/#error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired',
      dialog: [['show', 'login'], ['showError', 'Confirmation link has expired. Please register again.']], url: '/', view: 'landing', checks: [0] },
    { name: 'failed confirmation', path: '/?error=server_error&error_description=Database+error+saving+user',
      dialog: [['show', 'login'], ['showError', 'Email confirmation failed. Please try again.']], url: '/', view: 'landing', checks: [0] },
    { name: 'confirmed sign-up', path: pathOf(await mailLinkReturn('signup', `${origin}/`)),
      dialog: [['show', 'login'], ['showSuccess', CONFIRMED]], url: '/', view: 'app', checks: [1500] },
    // A recovery link leaves a session: the loading screen reveals the application behind the form.
    { name: 'recovery', path: pathOf(await mailLinkReturn('recovery', `${origin}/`, await createUser())),
      dialog: [['showPasswordResetForm']], url: '/', view: 'app', stays: true, checks: [1500] },
    { name: 'social return with a session', path: pathOf(await socialReturn('twitter', `${origin}/`)),
      dialog: null, url: '/', view: 'app', checks: [1500] },
    // Tokens the service does not take: four checks, the address kept, and "Start Separating"
    // asks again at 1000 and 2500 ms before it opens the dialog.
    { name: 'social return without a session', path: UNTAKEN_SOCIAL_RETURN,
      dialog: null, url: UNTAKEN_SOCIAL_RETURN, view: 'landing', checks: [1500, 2500, 3500, 4500], launch: [1000, 2500] },
    { name: 'plain load', path: '/', dialog: null, url: '/', view: 'landing', checks: [0] },
  ];
  await page.addInitScript(RECORD_CHECKS);
  await page.clock.install();
  await page.clock.pauseAt(new Date('2030-01-01T00:00:00Z'));
  for (const c of cases) {
    await test.step(c.name, async () => {
      await page.goto('about:blank'); // a fragment alone would not load the page again
      await page.goto(c.path);
      await runUntilAfterInit(page, c.checks.at(-1) + 3000); // long enough for one more check, were there one
      const seen = await page.evaluate(() => window.__checks);
      const times = seen.sessions.map((t) => t - seen.initDone);
      expect(times, 'session checks after init, ms').toEqual(c.checks);
      // What the dialog was asked to show (a sign-in that follows may close it again).
      expect(c.dialog ? seen.dialog.slice(0, c.dialog.length) : seen.dialog, 'dialog calls').toEqual(c.dialog ?? []);
      expect(page.url()).toBe(origin + c.url);
      await expect(page.locator(c.view === 'app' ? '#quillorbitApp' : '#landingPage')).toBeVisible();
      const dialogStays = c.stays ?? (c.dialog && c.view === 'landing');
      await expect(page.locator('#authModal')).toBeVisible({ visible: !!dialogStays });
      if (c.launch) {
        // Each wait is run only once the ask before it was answered: a timer set after an
        // answer that came later than the clock moved would otherwise be counted from there.
        await page.locator('.hero-cta').click();
        const launched = await page.evaluate(() => Date.now());
        const asks = () => page.evaluate((t) => window.__checks.launchAsks.map((a) => [a.at - t, a.answered]), launched);
        let ranTo = 0;
        for (const at of c.launch) {
          await page.clock.runFor(at - ranTo - 1);
          expect(await page.evaluate(() => window.__checks.dialog), `dialog before ${at} ms`).toEqual([]);
          await page.clock.runFor(1);
          await expect.poll(async () => (await asks()).at(-1), `launch's session ask at ${at} ms`).toEqual([at, true]);
          ranTo = at;
        }
        await expect(page.locator('#authModal')).toBeVisible();
        expect(await page.evaluate(() => window.__checks.dialog), 'dialog after the waits').toEqual([['show', 'login']]);
        expect((await asks()).map(([at]) => at), 'launch\'s session asks, ms').toEqual(c.launch);
      }
      await page.evaluate(() => window.authManager.logout());
      await page.evaluate(() => { localStorage.clear(); sessionStorage.clear(); });
    });
  }
});

test('a social return on a phone reloads the page once, however slow the service, and ends signed in', async ({ browser, standin }) => {
  const context = await browser.newContext({
    userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1',
  });
  const page = await context.newPage();
  // The service takes 2 s to answer who the tokens belong to: longer than the reload's wait.
  await page.route('**/auth/v1/user', async (route) => {
    await new Promise((resolve) => { setTimeout(resolve, 2000); });
    await route.continue().catch(() => {}); // the page that asked may be gone
  });
  const loads = [];
  page.on('load', () => loads.push(page.url()));
  await page.goto(pathOf(await socialReturn('twitter', `${standin.addresses.webOrigin}/`)));
  const signedIn = () => page.evaluate(() => !!window.authManager?.currentUser?.profile
    && document.getElementById('quillorbitApp').style.display === 'flex').catch(() => false);
  await expect.poll(async () => (loads.length > 2 ? `reloaded ${loads.length - 1} times` : signedIn()), { timeout: 30_000 }).toBe(true);
  expect(loads.length, 'page loads').toBe(2);
  expect(await page.evaluate(() => [performance.getEntriesByType('navigation')[0].type, window.location.href]))
    .toEqual(['reload', `${standin.addresses.webOrigin}/`]);
  await context.close();
});

test('no entry of the tab\'s history holds a token after a sign-in return', async ({ page, standin }) => {
  const origin = standin.addresses.webOrigin;
  const cases = [
    { name: 'social return', path: async () => pathOf(await socialReturn('twitter', `${origin}/`)) },
    { name: 'confirmed sign-up', path: async () => pathOf(await mailLinkReturn('signup', `${origin}/`)) },
    { name: 'recovery', path: async () => pathOf(await mailLinkReturn('recovery', `${origin}/`, await createUser())) },
  ];
  for (const c of cases) {
    await test.step(c.name, async () => {
      await page.goto('about:blank');
      await page.goto(await c.path());
      await page.waitForFunction(() => window.authManager?.currentUser?.profile && !window.location.hash);
      // Walk back to the blank page, noting every entry on the way.
      const entries = [];
      while (page.url() !== 'about:blank' && entries.length < 5) {
        entries.push(page.url());
        await page.goBack();
      }
      expect(entries).toEqual([`${origin}/`]);
      await page.goForward();
      await page.evaluate(() => window.authManager.logout());
      await page.evaluate(() => { localStorage.clear(); sessionStorage.clear(); });
    });
  }
});
