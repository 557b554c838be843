// Marks the page when it runs inside a mobile app shell or an Android web view; never matches
// in the desktop window. Classic script in the head: the body gets the classes once parsed.
(function detectMobileShell() {
  'use strict';
  var cap = window.Capacitor;
  var isShell = !!(cap && (typeof cap.isNativePlatform === 'function' ? cap.isNativePlatform() : cap.isNative));
  var ua = navigator.userAgent || '';
  var androidWebView = /Android/.test(ua) && /; wv\)/.test(ua);
  if (!isShell && !androidWebView) return;
  var platform = cap && typeof cap.getPlatform === 'function' ? cap.getPlatform() : '';
  var classes = ['is-capacitor-app'];
  if (platform === 'ios') classes.push('is-ios-app');
  function mark(el) { classes.forEach(function (c) { el.classList.add(c); }); }
  mark(document.documentElement);
  if (document.body) mark(document.body);
  else document.addEventListener('DOMContentLoaded', function () { mark(document.body); });
})();
