// The captcha helper (reCAPTCHA v3: a score, no challenge). Its script address and site key
// are build-time values; without a site key nothing is loaded and no token is handed out.
import { getConfig } from '../api/config.js';

const { siteKey: SITE_KEY, scriptUrl: SCRIPT_URL } = getConfig().captcha;

export class ReCaptcha {
  static SITE_KEY = SITE_KEY;
  static ACTION_SIGNUP = 'signup';
  static ACTION_LOGIN = 'login';

  /** True once the captcha script has made its page object. */
  static isLoaded() {
    return typeof globalThis.grecaptcha?.execute === 'function';
  }

  /** Adds the captcha script when a site key is configured; a failure is only logged. */
  static loadScript() {
    if (!SITE_KEY || !SCRIPT_URL || document.querySelector('script[data-quill-captcha]')) return;
    try {
      const script = document.createElement('script');
      script.src = `${SCRIPT_URL}?render=${encodeURIComponent(SITE_KEY)}`;
      script.async = true;
      script.dataset.quillCaptcha = '';
      script.onerror = () => console.warn('⚠️ reCAPTCHA script failed to load');
      document.head.appendChild(script);
    } catch (error) {
      console.warn('⚠️ Could not add the reCAPTCHA script:', error);
    }
  }

  /** A token for `action`; null without a site key; rejects when the script is missing or fails. */
  static getToken(action = ReCaptcha.ACTION_SIGNUP) {
    if (!SITE_KEY) return Promise.resolve(null);
    if (!ReCaptcha.isLoaded()) return Promise.reject(new Error('reCAPTCHA not loaded'));
    const { grecaptcha } = globalThis;
    return new Promise((resolve, reject) => {
      grecaptcha.ready(() => {
        Promise.resolve()
          .then(() => grecaptcha.execute(SITE_KEY, { action }))
          .then(resolve, reject);
      });
    });
  }
}
