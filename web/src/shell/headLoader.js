// Adds the page's external loads named by the build-time configuration: analytics tags,
// web fonts and vendor libraries. Anything without an address or id is left out, so a
// local run sends nothing outside. Classic script: runs in the head before the body.
(function loadExternals() {
  'use strict';
  var cfg = window.QUILLORBIT_CONFIG || {};
  var head = document.head;

  // Resolves true once the script ran, false when it failed to load (logged).
  function addScript(src) {
    var el = document.createElement('script');
    el.src = src;
    el.async = false; // keep insertion order among vendor libraries
    var done = new Promise(function (resolve) {
      el.onload = function () { resolve(true); };
      el.onerror = function () { console.warn('⚠️ Failed to load ' + src); resolve(false); };
    });
    head.appendChild(el);
    return done;
  }

  function addStylesheet(href) {
    var link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = href;
    head.appendChild(link);
  }

  function tag(name) {
    var t = (cfg.analytics || {})[name] || {};
    return t.id && t.scriptUrl ? t : null;
  }

  // Session-recording analytics tag.
  var clarity = tag('clarity');
  if (clarity) {
    window.clarity = window.clarity || function () { (window.clarity.q = window.clarity.q || []).push(arguments); };
    addScript(clarity.scriptUrl + encodeURIComponent(clarity.id));
  }

  // Advertising-conversion site tag with enhanced conversions.
  var googleTag = tag('googleTag');
  if (googleTag) {
    window.dataLayer = window.dataLayer || [];
    window.gtag = function () { window.dataLayer.push(arguments); };
    window.gtag('js', new Date());
    window.gtag('config', googleTag.id, { allow_enhanced_conversions: true });
    addScript(googleTag.scriptUrl + '?id=' + encodeURIComponent(googleTag.id));
  }

  // Social-network advertising pixel: one page view at load.
  var metaPixel = tag('metaPixel');
  if (metaPixel) {
    var fbq = window.fbq = function () {
      if (fbq.callMethod) fbq.callMethod.apply(fbq, arguments); else fbq.queue.push(arguments);
    };
    fbq.push = fbq;
    fbq.loaded = true;
    fbq.version = '2.0';
    fbq.queue = [];
    window._fbq = window._fbq || fbq;
    addScript(metaPixel.scriptUrl);
    fbq('init', metaPixel.id);
    fbq('track', 'PageView');
  }

  var loads = cfg.loads || {};
  (loads.fontStylesheets || []).forEach(function (href) { if (href) addStylesheet(href); });

  // Modules that need a vendor global (`lamejs`, `supabase`, `grecaptcha`) await these:
  // each resolves true once its script ran, false when it is not configured or failed.
  var captcha = cfg.captcha || {};
  window.quillVendorScripts = {
    lamejs: loads.lamejs ? addScript(loads.lamejs) : Promise.resolve(false),
    supabase: loads.supabaseJs ? addScript(loads.supabaseJs) : Promise.resolve(false),
    recaptcha: captcha.scriptUrl && captcha.siteKey
      ? addScript(captcha.scriptUrl + '?render=' + encodeURIComponent(captcha.siteKey))
      : Promise.resolve(false),
  };
})();
