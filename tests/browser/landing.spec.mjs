// Landings and navigation: which landing each host kind sees, its buttons, the showcase and
// video, the background particles, the mobile notice, and `launchApp` with and without a session.
import { createUser, signedInPage, signIn, socialReturn } from './support/auth.mjs';
import { animationsNow, setPageHidden } from './support/page.mjs';
import { DESKTOP_HOST_SCRIPT, openPaused, pollPage } from './support/shell.mjs';
import { expect, test } from './support/standin.mjs';

const MOBILE_SHELL_SCRIPT = () => {
  window.Capacitor = { isNativePlatform: () => true, getPlatform: () => 'android' };
};
const LANDINGS = ['#landingPage', '#desktopAppLanding', '#mobileAppLanding'];

test('each host kind sees its own landing, and its buttons open the sign-in dialog in their modes', async ({ browser }) => {
  test.slow(); // three pages
  const cases = [
    { kind: 'browser', script: null, shown: '#landingPage' },
    { kind: 'desktop', script: DESKTOP_HOST_SCRIPT, shown: '#desktopAppLanding' },
    { kind: 'mobile shell', script: MOBILE_SHELL_SCRIPT, shown: '#mobileAppLanding' },
  ];
  for (const { kind, script, shown } of cases) {
    await test.step(kind, async () => {
      const page = await browser.newPage();
      if (script) await page.addInitScript(script);
      await page.goto('/');
      await expect(page.locator('#loadingScreen')).toBeHidden();
      for (const landing of LANDINGS) await expect(page.locator(landing)).toBeVisible({ visible: landing === shown });
      await page.waitForFunction(() => window.authUI?.isReady);
      const buttons = shown === '#landingPage'
        ? [['.hero-cta', 'login'], ['.feature-card >> nth=2', 'login']]
        : [[`${shown} button:text-is("Sign In")`, 'login'], [`${shown} button:text-is("Create Account")`, 'register']];
      for (const [selector, mode] of buttons) {
        await page.click(selector);
        await expect(page.locator('#authModal')).toBeVisible();
        expect(await page.evaluate(() => window.authUI.currentMode)).toBe(mode);
        await page.evaluate(() => window.authUI.hide());
      }
      await page.close();
    });
  }
});

// Notes every frame in which the marketing landing is displayed, and when the page is parsed.
const WATCH_LANDING = () => {
  window.landingFrames = 0;
  window.parsed = false;
  document.addEventListener('DOMContentLoaded', () => { window.parsed = true; });
  const look = () => {
    const landing = document.getElementById('landingPage');
    if (landing && getComputedStyle(landing).display !== 'none') window.landingFrames += 1;
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
};

test('inside an app host the marketing landing never displays, also when the reveal comes before the page is parsed', async ({ browser }) => {
  test.slow(); // two pages
  const cases = [
    { kind: 'desktop', script: DESKTOP_HOST_SCRIPT, hostClass: 'is-desktop-app', shown: '#desktopAppLanding' },
    { kind: 'mobile shell', script: MOBILE_SHELL_SCRIPT, hostClass: 'is-capacitor-app', shown: '#mobileAppLanding' },
  ];
  for (const { kind, script, hostClass, shown } of cases) {
    await test.step(kind, async () => {
      const page = await browser.newPage();
      await page.addInitScript(script);
      await page.addInitScript(WATCH_LANDING);
      // The page's last module held back: the reveal comes while the body has no host class yet.
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      await page.route('**/src/auth/accountSettings.js', async (route) => { await held; await route.continue(); });
      await page.goto('/', { waitUntil: 'commit' });
      await expect(page.locator('#landingPage')).toHaveClass(/visible/);
      expect(await page.evaluate((c) => [window.parsed, document.documentElement.classList.contains(c),
        document.body.classList.contains(c)], hostClass)).toEqual([false, true, false]);
      await expect(page.locator(shown)).toBeVisible();
      await expect(page.locator('#landingPage')).toBeHidden();
      release();
      await page.waitForFunction(() => window.parsed);
      await expect(page.locator(shown)).toBeVisible();
      expect(await page.evaluate(() => window.landingFrames), 'frames with the marketing landing').toBe(0);
      await page.close();
    });
  }
});

// Notes the profile name the manager held when the application was first shown.
const WATCH_SHOWN = () => {
  new MutationObserver(() => {
    if (!('shownWith' in window) && document.body?.classList.contains('app-shown')) {
      window.shownWith = window.authManager?.currentUser?.profile?.full_name ?? null;
    }
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['class'] });
};

// The page state that every way into the application must leave.
const appState = () => ({
  shownWith: window.shownWith,
  appShown: document.body.classList.contains('app-shown'),
  app: document.getElementById('quillorbitApp').style.display,
  landing: document.getElementById('landingPage').style.display,
  body: [document.body.style.height, document.body.style.overflow],
  desktopLanding: getComputedStyle(document.getElementById('desktopAppLanding')).display,
  particles: document.querySelectorAll('#appBgAnimation .particle').length,
  profile: window.authManager?.currentUser?.profile?.full_name ?? null,
  menuName: document.getElementById('userName').textContent,
});

test('every way into the application leaves the page in one state, the desktop landing gone', async ({ browser }) => {
  test.slow(); // five pages, one waiting out the session check's bound
  /** Opens the page in a desktop window whose storage holds `user`'s session. */
  async function storedSession(context, user, { lateLibrary = false } = {}) {
    const page = await context.newPage();
    await signedInPage(page, { user });
    if (!lateLibrary) {
      await page.goto('/');
      return page;
    }
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route('**/vendor/supabase.js', async (route) => { await held; await route.continue(); });
    await page.goto('/', { waitUntil: 'commit' });
    // The session check gives up at its bound and the landing is revealed; only then the library comes.
    await expect(page.locator('#landingPage')).toHaveClass(/visible/);
    release();
    return page;
  }
  async function onLanding(context) {
    const page = await context.newPage();
    await page.goto('/');
    await expect(page.locator('#desktopAppLanding')).toBeVisible();
    return page;
  }
  const cases = [
    { way: 'the reveal, with a stored session', open: storedSession },
    { way: 'the auth start-up, the auth library arriving after the bound', open: (c, u) => storedSession(c, u, { lateLibrary: true }) },
    {
      way: 'a sign-in through the dialog',
      open: async (context, user) => {
        const page = await onLanding(context);
        await signIn(page, user, { via: 'dialog' });
        return page;
      },
    },
    {
      way: 'a desktop sign-in link',
      fullName: 'Twitter User', // the stand-in's X account
      open: async (context) => {
        const page = await onLanding(context);
        const link = await socialReturn('twitter', 'quillorbit://auth/callback');
        await page.evaluate((l) => window.desktopAuthCallback(l), link);
        return page;
      },
    },
    {
      way: 'a desktop Facebook sign-in link, its profile slow',
      fullName: 'Facebook User',
      open: async (context) => {
        const page = await onLanding(context);
        let release;
        const held = new Promise((resolve) => { release = resolve; });
        await page.route('**/rest/v1/user_profiles*', async (route) => { await held; await route.continue(); });
        const link = await socialReturn('facebook', 'quillorbit://auth/callback');
        page.evaluate((l) => window.desktopAuthCallback(l), link); // resolves only once the profile is in
        await page.waitForFunction(() => window.authManager.currentUser?.app_metadata?.provider === 'facebook');
        // The Facebook monitors look every 500 ms, the manager's social navigation after 100 ms.
        await page.waitForTimeout(1500);
        release();
        return page;
      },
    },
  ];
  for (const { way, open, fullName = 'Ada Way' } of cases) {
    await test.step(way, async () => {
      const context = await browser.newContext();
      await context.addInitScript(DESKTOP_HOST_SCRIPT);
      await context.addInitScript(WATCH_SHOWN);
      const page = await open(context, await createUser({ fullName }));
      await expect.poll(() => page.evaluate(appState)).toEqual({
        shownWith: fullName, appShown: true, app: 'flex', landing: 'none', body: ['100vh', 'hidden'], desktopLanding: 'none',
        particles: 15, profile: fullName, menuName: fullName,
      });
      await expect(page.locator('#desktopAppLanding')).toBeHidden();
      await context.close();
    });
  }
});

test('particles are made once per background box; the application shows without page scrolling', async ({ page }) => {
  await page.goto('/');
  await page.waitForFunction(() => typeof window.showQuillorbitApp === 'function');
  await page.evaluate(() => { window.showQuillorbitApp(); window.showQuillorbitApp(); });
  const boxes = await page.evaluate(() => ['bgAnimation', 'appBgAnimation'].map((id) => [...document.querySelectorAll(`#${id} .particle`)].map((p) => ({
    size: parseFloat(p.style.width), square: p.style.width === p.style.height,
    left: parseFloat(p.style.left), top: parseFloat(p.style.top),
    delay: parseFloat(p.style.animationDelay), duration: parseFloat(p.style.animationDuration),
  }))));
  for (const particles of boxes) {
    expect(particles).toHaveLength(15);
    for (const p of particles) {
      expect(p.square).toBe(true);
      expect(p.size >= 2 && p.size <= 6 && p.left >= 0 && p.left <= 100 && p.top >= 0 && p.top <= 100).toBe(true);
      expect(p.delay >= 0 && p.delay <= 20 && p.duration >= 20 && p.duration <= 30).toBe(true);
    }
  }
  expect(await page.evaluate(() => ({
    body: [document.body.style.height, document.body.style.overflow, document.body.classList.contains('app-shown')],
    app: document.getElementById('quillorbitApp').style.display,
    landing: document.getElementById('landingPage').style.display,
  }))).toEqual({ body: ['100vh', 'hidden', true], app: 'flex', landing: 'none' });
});

test('at rest each screen animates only composited properties, holds still while hidden, and not at all for less motion', async ({ browser }) => {
  test.slow(); // three pages
  const cases = [
    { screen: 'desktop landing', script: DESKTOP_HOST_SCRIPT, shown: '#desktopAppLanding' },
    { screen: 'marketing landing', script: null, shown: '#landingPage' },
    { screen: 'upload screen', script: DESKTOP_HOST_SCRIPT, shown: '#dropzone', app: true },
  ];
  const states = async (page) => [...new Set((await animationsNow(page)).map((a) => a.state))].sort();
  for (const { screen, script, shown, app } of cases) {
    await test.step(screen, async () => {
      const page = await browser.newPage();
      if (script) await page.addInitScript(script);
      await page.goto('/');
      await expect(page.locator('#loadingScreen')).toBeHidden();
      if (app) await page.evaluate(() => window.showQuillorbitApp());
      await expect(page.locator(shown)).toBeVisible();
      // Anything else (text-shadow, box-shadow, filter, background-position) repaints every frame.
      const running = (await animationsNow(page)).filter((a) => a.state === 'running');
      expect(running.length).toBeGreaterThan(0);
      for (const { name, properties } of running) {
        expect(properties.every((p) => p === 'opacity' || p === 'transform'), `${name}: ${properties}`).toBe(true);
      }
      await setPageHidden(page, true);
      await expect.poll(() => states(page)).toEqual(['paused']);
      await setPageHidden(page, false);
      await expect.poll(() => states(page)).toEqual(['running']);
      await page.emulateMedia({ reducedMotion: 'reduce' });
      await page.reload();
      await expect(page.locator('#loadingScreen')).toBeHidden();
      if (app) await page.evaluate(() => window.showQuillorbitApp());
      await expect(page.locator(shown)).toBeVisible();
      await expect.poll(async () => (await animationsNow(page)).filter((a) => a.state === 'running')).toEqual([]);
      await page.close();
    });
  }
});

test('painted on the CPU, looping motion moves in steps: the ambient loops once a second in one step, the quick ones 12 times', async ({ page }) => {
  await page.addInitScript(DESKTOP_HOST_SCRIPT);
  await page.addInitScript(() => { window.__quillSoftwareDrawing = true; });
  await page.goto('/');
  await expect(page.locator('#loadingScreen')).toBeHidden();
  await page.evaluate(() => window.showQuillorbitApp());
  await expect(page.locator('#dropzone')).toBeVisible();
  expect(await page.evaluate(() => [document.documentElement.classList.contains('software-drawing'),
    getComputedStyle(document.getElementById('dropzone'), '::after').height])).toEqual([true, '2px']);
  // A loop that starts with a screen is taken over at the next step: all are moved by the steps alone.
  await expect.poll(() => page.evaluate(() => [...new Set(document.getAnimations()
    .filter((a) => a.effect.getComputedTiming().iterations === Infinity).map((a) => a.playState))])).toEqual(['paused']);
  // When each looping animation's current time changed, seen on every display frame for `ms`.
  const changes = (ms) => page.evaluate((span) => new Promise((resolve) => {
    const seen = new Map();
    const started = performance.now();
    const frame = (now) => {
      for (const a of document.getAnimations()) {
        if (a.effect.getComputedTiming().iterations !== Infinity) continue;
        if (!seen.has(a)) seen.set(a, { name: a.animationName, slow: a.effect.getComputedTiming().duration >= 4000, last: a.currentTime, at: [] });
        const s = seen.get(a);
        if (a.currentTime !== s.last) s.at.push(Math.round(now));
        s.last = a.currentTime;
      }
      if (now - started < span) requestAnimationFrame(frame);
      else resolve([...seen.values()]);
    };
    requestAnimationFrame(frame);
  }), ms);

  const loops = await changes(3000);
  const slow = loops.filter((a) => a.slow);
  const quick = loops.filter((a) => !a.slow);
  expect(slow.map((a) => a.name)).toEqual(expect.arrayContaining(['gridMove60', 'overlayPulse', 'particleFloat', 'logoGlow']));
  expect(quick.map((a) => a.name)).toContain('scanLineRows');
  // Every ambient loop moves in the same frames, 2 to 4 times in 3 s, so each step repaints once.
  for (const a of slow) expect(a.at, a.name).toEqual(slow[0].at);
  expect(slow[0].at.length).toBeGreaterThanOrEqual(2);
  expect(slow[0].at.length).toBeLessThanOrEqual(4);
  // The quick ones about 36 times in 3 s: far fewer than the display's frames, enough to read as motion.
  for (const a of quick) {
    expect(a.at.length, a.name).toBeGreaterThan(25);
    expect(a.at.length, a.name).toBeLessThan(48);
  }

  await setPageHidden(page, true);
  for (const a of await changes(1200)) expect(a.at, a.name).toEqual([]);
  await setPageHidden(page, false);
  expect((await changes(1200)).every((a) => a.at.length > 0)).toBe(true);
});

test('the mobile notice shows once at 768 px wide and never at 769 px', async ({ page }) => {
  const cases = [
    { width: 769, notice: false },
    { width: 768, notice: true },
  ];
  for (const { width, notice } of cases) {
    await test.step(`${width} px`, async () => {
      await page.setViewportSize({ width, height: 900 });
      await page.goto('/');
      await page.waitForFunction(() => typeof window.showQuillorbitApp === 'function');
      await page.evaluate(() => window.showQuillorbitApp());
      await expect(page.locator('#mobileNoticeOverlay')).toHaveCount(notice ? 1 : 0);
      if (!notice) return;
      await expect(page.locator('#mobileNoticeOverlay')).toContainText('Quick Note');
      await expect(page.locator('#mobileNoticeOverlay')).toContainText(
        'For the best Quillorbit experience, we recommend using a desktop browser.');
      // A click inside the box keeps it; the backdrop or "Got It" dismisses it.
      await page.click('.mobile-notice-text');
      await expect(page.locator('#mobileNoticeOverlay')).toHaveCount(1);
      await page.mouse.click(5, 5);
      await expect(page.locator('#mobileNoticeOverlay')).toHaveCount(0);
      await page.evaluate(() => window.showQuillorbitApp());
      await expect(page.locator('#mobileNoticeOverlay')).toHaveCount(0);
    });
  }
});

test('returning from a social sign-in without a session, launchApp waits 1000 and 1500 ms, then opens the dialog', async ({ page }) => {
  const logged = [];
  page.on('console', (msg) => logged.push(msg.text()));
  await openPaused(page, '/?code=from-provider', () => !!(window.authManager?.supabase && window.authUI));
  // Note when each session question is asked, by the page clock, and when it is answered.
  const start = await page.evaluate(() => {
    const auth = window.authManager.supabase.auth;
    const ask = auth.getSession.bind(auth);
    window.sessionAsks = [];
    auth.getSession = async () => {
      const entry = { at: performance.now(), answered: false };
      window.sessionAsks.push(entry);
      const answer = await ask();
      entry.answered = true;
      return answer;
    };
    window.launchApp();
    return performance.now();
  });
  // Other parts of the page ask too, early in the load; launchApp's asks come at 1000 and 2500 ms.
  const asksFrom = (from) => page.evaluate((t) => window.sessionAsks.filter((a) => a.at >= t), from);
  const dialogShown = () => document.getElementById('authModal')?.style.display === 'flex';
  expect(logged).toContain('🔑 OAuth redirect detected, waiting for auth to complete...');
  await page.clock.runFor(999);
  expect(await asksFrom(start + 999)).toEqual([]);
  await page.clock.runFor(1);
  await pollPage(page, (t) => window.sessionAsks.some((a) => a.at === t && a.answered), start + 1000);
  await page.clock.runFor(1499);
  expect(await asksFrom(start + 1001)).toEqual([]); // nothing more until 2500 ms
  expect(await page.evaluate(dialogShown)).toBe(false);
  await page.clock.runFor(1);
  await pollPage(page, (t) => window.sessionAsks.some((a) => a.at === t && a.answered), start + 2500);
  await pollPage(page, dialogShown);
  expect(await page.evaluate(() => window.authUI.currentMode)).toBe('login');
});

test('a signed-in user clicking the landing goes to the application with the profile loaded, no dialog', async ({ page }) => {
  const user = await signedInPage(page);
  await page.evaluate(async () => {
    delete window.authManager.currentUser.profile;
    await window.launchApp();
  });
  await expect(page.locator('#quillorbitApp')).toBeVisible();
  await expect(page.locator('#authModal')).toBeHidden();
  expect(await page.evaluate(() => window.authManager.currentUser.profile?.full_name)).toBe(user.fullName);
});

test('the showcase reveals each preview on hover; the explainer video has a frame only when configured', async ({ page }) => {
  await page.goto('/');
  await expect(page.locator('#landingPage')).toHaveClass(/visible/);
  await expect(page.locator('.explainer-video')).toHaveCount(0);
  await expect(page.locator('.showcase-image')).toHaveJSProperty('complete', true);
  expect(await page.locator('.showcase-image').evaluate((img) => img.naturalWidth)).toBeGreaterThan(0);
  for (const zone of ['vocals', 'drums', 'instruments']) {
    const preview = page.locator(`.showcase-zone.${zone} .showcase-preview`);
    await expect(preview).toHaveCSS('opacity', '0');
    await page.locator(`.showcase-zone.${zone}`).hover();
    await expect(preview).toHaveCSS('opacity', '1');
  }

  const video = 'https://video.example/embed/quillorbit';
  await page.route('**/build-config.js', async (route) => {
    const original = await (await route.fetch()).text();
    const body = original.replace('"explainerVideoUrl": ""', `"explainerVideoUrl": ${JSON.stringify(video)}`);
    await route.fulfill({ contentType: 'text/javascript', body });
  });
  await page.route('https://video.example/**', (route) => route.fulfill({ contentType: 'text/html', body: '<p>video</p>' }));
  await page.reload();
  await expect(page.locator('#how-it-works iframe.explainer-video')).toHaveAttribute('src', video);
});
