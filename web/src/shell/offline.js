// Offline detection inside an app host: a probe of the web origin after load and on the
// browser's `online` event, the overlay at once on `offline`, and the overlay's retry.
// Classic script in the head; in a plain browser it never probes and never marks the page.
(function detectOffline() {
  'use strict';
  var PROBE_TIMEOUT_MS = 5000;
  var FIRST_CHECK_MS = 200;
  var HOST_CLASSES = ['is-desktop-app', 'is-capacitor-app'];

  function probeUrl() {
    var cfg = window.QUILLORBIT_BUILD_CONFIG || {};
    var origin = cfg.siteUrl || window.location.origin;
    try {
      return new URL('/favicon.ico', origin).toString();
    } catch (error) {
      return '/favicon.ico';
    }
  }

  function isNativeApp() {
    var body = document.body;
    return !!body && HOST_CLASSES.some(function (c) { return body.classList.contains(c); });
  }

  /** True when the web origin answers at all (any status); false on failure or after 5000 ms. */
  async function checkConnectivity() {
    var controller = new AbortController();
    var timer = setTimeout(function () { controller.abort(); }, PROBE_TIMEOUT_MS);
    try {
      await fetch(probeUrl(), { method: 'HEAD', mode: 'no-cors', cache: 'no-store', signal: controller.signal });
      return true;
    } catch (error) {
      return false;
    } finally {
      clearTimeout(timer);
    }
  }

  function setOfflineState(offline) {
    if (!document.body) return;
    document.body.classList.toggle('app-offline', offline);
  }

  async function isOnline() {
    return navigator.onLine && await checkConnectivity();
  }

  async function checkAndUpdateOfflineState() {
    if (!isNativeApp()) return;
    setOfflineState(!(await isOnline()));
  }

  /** The overlay's "Try Again": reloads the page once the origin answers. */
  window.retryConnection = async function retryConnection() {
    var button = document.querySelector('#appOfflineOverlay .offline-retry-btn');
    if (button) {
      button.textContent = 'Connecting...';
      button.style.opacity = '0.7';
      button.style.pointerEvents = 'none';
    }
    if (await isOnline()) {
      setOfflineState(false);
      window.location.reload();
      return;
    }
    if (button) {
      button.textContent = 'Try Again';
      button.style.opacity = '1';
      button.style.pointerEvents = 'auto';
    }
  };

  window.addEventListener('online', checkAndUpdateOfflineState);
  window.addEventListener('offline', function () {
    if (isNativeApp()) setOfflineState(true);
  });
  document.addEventListener('DOMContentLoaded', function () {
    setTimeout(checkAndUpdateOfflineState, FIRST_CHECK_MS);
  }, { once: true });
})();
