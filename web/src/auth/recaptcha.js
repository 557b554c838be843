// The captcha helper (reCAPTCHA v3: a score, no challenge). The head loader adds the
// captcha script from its configured address only when a site key is configured; without
// one no token is handed out and nothing is sent outside.
import { getConfig } from '../api/config.js';

const SITE_KEY = getConfig().recaptchaSiteKey;

export class ReCaptcha {
  static SITE_KEY = SITE_KEY;
  static ACTION_SIGNUP = 'signup';
  static ACTION_LOGIN = 'login';

  /** True once the captcha script has made its page object. */
  static isLoaded() {
    return typeof globalThis.grecaptcha?.execute === 'function';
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
