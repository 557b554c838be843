// Page start-up with an auth answer in the address: what the sign-in dialog shows, the
// address left behind, the view, and when the start-up script looks for a session.
import { createUser, mailLinkReturn, socialReturn } from './support/auth.mjs';
import { expect, test } from './support/standin.mjs';

// Records, by the page's clock, when the start-up script's `init` call resolved and when
// it asked the client for a session (told apart from other callers by the call stack).
const RECORD_CHECKS = () => {
  window.__checks = { initDone: null, sessions: [] };
  let manager;
  Object.defineProperty(window, 'authManager', {
    configurable: true,
    get: () => manager,
    set(value) {
      manager = value;
      const auth = value?.supabase?.auth;
      if (auth) {
        const getSession = auth.getSession.bind(auth);
        auth.getSession = (...args) => {
          if (new Error().stack.includes('checkExistingSession')) window.__checks.sessions.push(Date.now());
          return getSession(...args);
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

const CONFIRMED = '✅ Email confirmed! Please log in with your credentials.';

/** The path and fragment of an absolute address. */
const pathOf = (address) => { const url = new URL(address); return url.pathname + url.search + url.hash; };

test('start-up addresses: dialog, cleaned address, view and session checks', async ({ page, standin }) => {
  const origin = standin.addresses.webOrigin;
  const bogusReturn = '/#access_token=not-a-token&expires_in=3600&provider_token=p&refresh_token=r&token_type=bearer';
  const cases = [
    { name: 'expired link', path: '/#error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired',
      dialog: ['Sign In to Quillorbit', 'Confirmation link has expired. Please register again.'], url: '/', view: 'landing', checks: [0] },
    { name: 'failed confirmation', path: '/?error=server_error&error_description=Database+error+saving+user',
      dialog: ['Sign In to Quillorbit', 'Email confirmation failed. Please try again.'], url: '/', view: 'landing', checks: [0] },
    { name: 'confirmed sign-up', path: pathOf(await mailLinkReturn('signup', `${origin}/`)),
      dialog: ['Sign In to Quillorbit', CONFIRMED], url: '/', view: 'app', checks: [1500] },
    { name: 'recovery', path: pathOf(await mailLinkReturn('recovery', `${origin}/`, await createUser())),
      dialog: ['Set Your New Password', ''], url: '/', view: 'landing', checks: [1500] },
    { name: 'social return with a session', path: pathOf(await socialReturn('twitter', `${origin}/`)),
      dialog: null, url: '/', view: 'app', checks: [1500] },
    { name: 'social return without a session', path: bogusReturn,
      dialog: null, url: bogusReturn, view: 'landing', checks: [1500, 2500, 3500, 4500] },
    { name: 'plain load', path: '/', dialog: null, url: '/', view: 'landing', checks: [0] },
  ];
  await page.addInitScript(RECORD_CHECKS);
  await page.clock.install();
  for (const c of cases) {
    await test.step(c.name, async () => {
      await page.goto(c.path);
      if (c.dialog) {
        await expect(page.locator('#authModal')).toBeVisible();
        await expect(page.locator('#authTitle')).toHaveText(c.dialog[0]);
        if (c.dialog[1]) await expect(page.locator('#authError')).toHaveText(c.dialog[1]);
      }
      await page.waitForFunction((n) => window.__checks.sessions.length >= n, c.checks.length);
      await page.clock.runFor(3000); // long enough for one more check, were there one
      const seen = await page.evaluate(() => window.__checks);
      const times = seen.sessions.map((t) => Math.round((t - seen.initDone) / 100) * 100);
      expect(times, 'session checks after init, ms').toEqual(c.checks);
      expect(page.url()).toBe(origin + c.url);
      await expect(page.locator(c.view === 'app' ? '#quillorbitApp' : '#landingPage')).toBeVisible();
      if (!c.dialog || c.view === 'app') await expect(page.locator('#authModal')).toBeHidden();
      await page.evaluate(() => window.authManager.logout());
      await page.evaluate(() => { localStorage.clear(); sessionStorage.clear(); });
    });
  }
});
