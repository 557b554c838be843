// The loading screen: lights the twenty bars from the outside in, meanwhile checks for a
// stored session, and reveals the page once the styles and fonts, a minimum time and that check are done.
// Classic script placed right after the screen's markup, so it starts before the rest loads.
(function runLoadingScreen() {
  'use strict';
  var LIGHTING_ORDER = [0, 19, 1, 18, 2, 17, 3, 16, 4, 15, 5, 14, 6, 13, 7, 12, 8, 11, 9, 10];
  var FIRST_BAR_MS = 80;
  var BAR_STEP_MS = 60;
  var AFTER_LAST_BAR_MS = 300;
  var MIN_TIME_MS = FIRST_BAR_MS + LIGHTING_ORDER.length * BAR_STEP_MS + AFTER_LAST_BAR_MS;
  var FONT_WAIT_MS = 2000;
  var AUTH_POLL_MS = 50;
  // The session check never holds the page longer than this, whatever the auth modules do.
  var SESSION_CHECK_BOUND_MS = 5000;
  var FADE_MS = 500;

  var screen = document.getElementById('loadingScreen');
  var bars = document.querySelectorAll('#loaderWaveform .loader-bar');
  // Marks on the page's performance timeline show which wait held the reveal.
  function mark(name) {
    if (window.performance && performance.mark) performance.mark(name);
  }
  mark('loading-screen-start');

  LIGHTING_ORDER.forEach(function (position, i) {
    setTimeout(function () {
      if (bars[position]) bars[position].classList.add('filled');
    }, FIRST_BAR_MS + i * BAR_STEP_MS);
  });

  function wait(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  var result = { goToApp: false, session: null };
  var revealed = false;

  /** Resolves with the manager once it has its client; null (logged) when it never will. */
  function authManagerWithClient() {
    return new Promise(function (resolve) {
      (function look() {
        var manager = window.authManager;
        if (manager && manager.supabase) return resolve(manager);
        if (manager) {
          console.warn('⚠️ Auth client unavailable - showing the landing without a session check');
          return resolve(null);
        }
        setTimeout(look, AUTH_POLL_MS);
      })();
    });
  }

  // The application is chosen only once the user and profile are loaded, never on the session alone.
  async function checkSession() {
    var manager = await authManagerWithClient();
    if (!manager) return;
    try {
      var answer = await manager.supabase.auth.getSession();
      var session = answer && answer.data && answer.data.session;
      if (session && session.user) {
        console.log('🔑 User logged in - pre-fetching session');
        await manager.handleAuthStateChange('SIGNED_IN', session);
        result = { goToApp: true, session: session };
      }
    } catch (error) {
      console.error('Auth check error:', error);
    }
  }

  var checked = checkSession();
  // A check that ends after the bound revealed the landing opens the application then,
  // as a sign-in would, unless the user has signed out meanwhile.
  checked.then(function () {
    if (!revealed || !result.goToApp || !window.authManager.isLoggedIn) return;
    if (typeof window.showQuillorbitApp === 'function') window.showQuillorbitApp();
  });
  var sessionChecked = Promise.race([
    checked,
    wait(SESSION_CHECK_BOUND_MS).then(function () {
      console.warn('⚠️ Session check still open after ' + SESSION_CHECK_BOUND_MS + ' ms - showing the page');
    }),
  ]);

  /** Switches on each style sheet held back from the first paint once it loaded; resolves when all did or failed. */
  function heldStylesLoaded() {
    var links = document.querySelectorAll('link[rel="stylesheet"][data-media]');
    return Promise.all(Array.prototype.map.call(links, function (link) {
      return new Promise(function (resolve) {
        function switchOn() {
          link.media = link.getAttribute('data-media');
          resolve();
        }
        if (link.sheet) return switchOn();
        link.addEventListener('load', switchOn);
        link.addEventListener('error', function () { resolve(); });
      });
    }));
  }

  // The font faces are known only once their style sheets are in; all of it within the font bound.
  var stylesIn = heldStylesLoaded();
  var fontsReady = Promise.race([
    document.fonts && document.fonts.ready
      ? stylesIn.then(function () { return document.fonts.ready; }).catch(function () {})
      : stylesIn,
    wait(FONT_WAIT_MS),
  ]);

  function reveal() {
    revealed = true;
    window.scrollTo(0, 0);
    document.body.classList.remove('loading');
    if (result.goToApp && typeof window.showQuillorbitApp === 'function') {
      window.showQuillorbitApp();
    } else {
      var landing = document.getElementById('landingPage');
      if (landing) landing.classList.add('visible');
    }
    mark('page-reveal');
    if (!screen) return;
    screen.classList.add('fade-out');
    setTimeout(function () { screen.classList.add('hidden'); }, FADE_MS);
  }

  Promise.all([
    fontsReady.then(function () { mark('loading-fonts-ready'); }),
    wait(MIN_TIME_MS).then(function () { mark('loading-minimum-time'); }),
    sessionChecked.then(function () { mark('loading-session-checked'); }),
  ]).then(reveal);
})();
