// Adds the page's external loads named by the build-time configuration: analytics tags,
// the web fonts and the vendor libraries. Anything without an address or id is left out,
// so a local run sends nothing outside. Classic script: runs in the head before the body.
(function loadExternals() {
  'use strict';
  var cfg = window.QUILLORBIT_BUILD_CONFIG || {};
  var head = document.head;
  // A page narrows what it loads on its script tag: data-tags (of clarity gtag pixel),
  // data-vendor (of lamejs supabase recaptcha), data-fonts (its own font family query).
  var own = (document.currentScript && document.currentScript.dataset) || {};
  function wants(list, name) { return list === undefined || list.split(/\s+/).indexOf(name) >= 0; }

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

  // Held back from the first paint like the main styles: the loading screen switches it on.
  function addStylesheet(href) {
    var link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = href;
    link.media = 'print';
    link.setAttribute('data-media', 'all');
    head.appendChild(link);
  }

  var analytics = cfg.analytics || {};
  var AUTH_PARAMS = ['access_token', 'refresh_token', 'provider_token', 'token_hash', 'code', 'type',
    'error', 'error_description'];
  var CLEAN_LOOK_MS = 100;
  var CLEAN_WAIT_MS = 10000;

  // True while the address carries sign-in parameters in its query or fragment.
  function addressHasAuthParams() {
    var query = new URLSearchParams(window.location.search);
    var fragment = new URLSearchParams(window.location.hash.replace(/^#/, ''));
    return AUTH_PARAMS.some(function (name) { return query.has(name) || fragment.has(name); });
  }

  function addTags() {
    // Session-recording analytics tag.
    if (wants(own.tags, 'clarity') && analytics.clarityId && analytics.clarityScriptUrl) {
      window.clarity = window.clarity || function () { (window.clarity.q = window.clarity.q || []).push(arguments); };
      addScript(analytics.clarityScriptUrl + encodeURIComponent(analytics.clarityId));
    }

    // Advertising-conversion site tag with enhanced conversions.
    if (wants(own.tags, 'gtag') && analytics.googleAdsId && analytics.gtagScriptUrl) {
      window.dataLayer = window.dataLayer || [];
      window.gtag = function () { window.dataLayer.push(arguments); };
      window.gtag('js', new Date());
      window.gtag('config', analytics.googleAdsId, { allow_enhanced_conversions: true });
      addScript(analytics.gtagScriptUrl + '?id=' + encodeURIComponent(analytics.googleAdsId));
    }

    // Social-network advertising pixel: one page view at load.
    if (wants(own.tags, 'pixel') && analytics.metaPixelId && analytics.metaPixelScriptUrl) {
      var fbq = window.fbq = function () {
        if (fbq.callMethod) fbq.callMethod.apply(fbq, arguments); else fbq.queue.push(arguments);
      };
      fbq.push = fbq; fbq.loaded = true; fbq.version = '2.0'; fbq.queue = [];
      window._fbq = window._fbq || fbq;
      addScript(analytics.metaPixelScriptUrl);
      fbq('init', analytics.metaPixelId);
      fbq('track', 'PageView');
    }
  }

  // Tags read the page's address: they start only once the sign-in code has cleaned it of
  // tokens, and not at all on a load where it is never cleaned within the bound.
  if (!addressHasAuthParams()) {
    addTags();
  } else {
    var waited = 0;
    var look = setInterval(function () {
      waited += CLEAN_LOOK_MS;
      if (!addressHasAuthParams()) {
        clearInterval(look);
        addTags();
      } else if (waited >= CLEAN_WAIT_MS) {
        clearInterval(look);
        console.warn('⚠️ Analytics tags skipped: the address kept its sign-in parameters');
      }
    }, CLEAN_LOOK_MS);
  }

  var vendor = cfg.vendor || {};

  if (vendor.fontsBaseUrl) {
    var base = vendor.fontsBaseUrl.replace(/\/+$/, '');
    addStylesheet(base + '/icon?family=Material+Icons|Material+Icons+Outlined|Material+Icons+Round&display=swap');
    addStylesheet(base + '/css2?' + (own.fonts || 'family=Inter:wght@400..900&family=Michroma'
      + '&family=Orbitron:wght@400;700;900&family=Exo+2:wght@400;700;900'
      + '&family=Rajdhani:wght@400;600;700&family=Share+Tech+Mono&family=Audiowide'
      + '&family=Bebas+Neue&family=Montserrat:wght@400..900&family=Oswald:wght@500..700'
      + '&family=Poppins:wght@400;500;600;700') + '&display=swap');
  }

  // Modules that need a vendor global (`lamejs`, `supabase`, `grecaptcha`) await these:
  // each resolves true once its script ran, false when it is not configured or failed.
  window.quillVendorScripts = {
    lamejs: wants(own.vendor, 'lamejs') && vendor.lamejs ? addScript(vendor.lamejs) : Promise.resolve(false),
    supabase: wants(own.vendor, 'supabase') && vendor.supabaseJs ? addScript(vendor.supabaseJs) : Promise.resolve(false),
    recaptcha: wants(own.vendor, 'recaptcha') && vendor.recaptcha && cfg.recaptchaSiteKey
      ? addScript(vendor.recaptcha + '?render=' + encodeURIComponent(cfg.recaptchaSiteKey))
      : Promise.resolve(false),
  };
})();
