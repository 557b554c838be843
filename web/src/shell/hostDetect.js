// Desktop-host check: when the desktop framework publishes its global page object, the page
// is marked `is-desktop-app`. Our host publishes none; its first start-up script sets the
// classes itself. Classic script in the head: it runs before the body exists.
(function detectDesktopHost() {
  'use strict';
  var LATE_LOOKS_MS = [100, 500];

  /** Marks the root element (and the body, once it exists) when the framework object is there. */
  function checkDesktopHost() {
    if (!window.__QUILL__) return false;
    document.documentElement.classList.add('is-desktop-app');
    if (document.body) document.body.classList.add('is-desktop-app');
    return true;
  }
  window.checkDesktopHost = checkDesktopHost;

  var found = checkDesktopHost();
  function onParsed(callback) {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', callback, { once: true });
    else callback();
  }
  onParsed(function () {
    if (found) {
      document.body.classList.add('is-desktop-app');
      return;
    }
    checkDesktopHost();
    LATE_LOOKS_MS.forEach(function (ms) { setTimeout(checkDesktopHost, ms); });
  });
})();
