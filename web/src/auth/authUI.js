// The sign-in dialog: signing in, creating an account, asking for a reset e-mail, setting a
// new password and starting a social sign-in. It only collects, checks and reports; every
// account operation is a call of `window.authManager`. Publishes `window.authUI`.
import { showQuillorbitApp } from '../shell/navigation.js';
import { AUTH_MODAL_HTML, TERMS_MODAL_HTML } from './authMarkup.js';
import { ReCaptcha } from './recaptcha.js';

const MIN_PASSWORD_LENGTH = 8;
const FOCUS_DELAY_MS = 100;
const MANAGER_POLL_MS = 50;
const INIT_DELAY_MS = 100;
const NAVIGATE_DELAY_MS = 100;
const DROPDOWN_DELAY_MS = 50;
const PASSWORD_UPDATED_CLOSE_MS = 2000;
const RESET_SENT_RESTORE_MS = 3000;
const REGISTERED_SWITCH_MS = 8000;
const FACEBOOK_CHECK_MS = 1000;
const FACEBOOK_CHECKS = 30;
const FACEBOOK_INITIATED_KEY = 'facebook_login_initiated';
const STYLESHEET = '/styles/auth.css';

/** Per mode: what the dialog shows (see updateModalContent). */
const MODES = {
  login: {
    title: 'Sign In to Quillorbit', submit: 'Sign In', busy: 'Signing In...', filled: false,
    switchText: "Don't have an account?", switchButton: 'Create Account',
  },
  register: {
    title: 'Create Your Account', submit: 'Create Account', busy: 'Creating Account...', filled: true,
    switchText: 'Already have an account?', switchButton: 'Sign In',
  },
  'update-password': {
    title: 'Set Your New Password', submit: 'Update Password', busy: 'Updating Password...', filled: true,
    switchText: null, switchButton: null,
  },
};

const SOCIAL = [
  { id: 'googleLoginBtn', progress: 'Connecting to Google...', call: 'loginWithGoogle', fallback: 'Google login failed' },
  { id: 'appleLoginBtn', progress: 'Connecting to Apple...', call: 'loginWithApple', fallback: 'Apple login failed' },
  { id: 'facebookLoginBtn', progress: 'Connecting to Facebook...', call: 'loginWithFacebook', fallback: 'Facebook login failed' },
  { id: 'xLoginBtn', progress: 'Connecting to X...', call: 'loginWithX', fallback: 'X login failed' },
];

const NOT_READY = 'Authentication system not ready. Please refresh the page.';
const delay = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

/** A DOM fragment of lines, each a text or a list of texts and {bold} parts; never parsed as markup. */
function messageLines(lines) {
  const fragment = document.createDocumentFragment();
  for (const line of lines) {
    const el = document.createElement(line.tag ?? 'div');
    if (line.className) el.className = line.className;
    for (const part of [].concat(line.text)) {
      if (typeof part === 'string') {
        el.append(part);
      } else {
        const strong = document.createElement('strong');
        strong.textContent = part.bold;
        el.append(strong);
      }
    }
    fragment.append(el);
  }
  return fragment;
}

export class AuthUI {
  constructor() {
    this.isVisible = false;
    this.currentMode = 'login';
    this.isReady = false;
    this.messageKind = null;
    this.savedOverflow = null;
  }

  #el(id) {
    return document.getElementById(id);
  }

  /** Builds the dialogs, binds their events, then subscribes to the auth manager. */
  async start() {
    this.build();
    while (!window.authManager) await delay(MANAGER_POLL_MS);
    window.authManager.onAuthStateChange((user, isLoggedIn) => this.#onAuthChange(isLoggedIn));
    this.isReady = true;
    await delay(INIT_DELAY_MS);
    if (typeof window.authManager.init === 'function') await window.authManager.init();
  }

  build() {
    if (!document.querySelector(`link[href="${STYLESHEET}"]`)) {
      const link = document.createElement('link');
      link.rel = 'stylesheet';
      link.href = STYLESHEET;
      document.head.appendChild(link);
    }
    const modal = document.createElement('div');
    modal.id = 'authModal';
    modal.className = 'auth-modal';
    modal.style.display = 'none';
    modal.innerHTML = AUTH_MODAL_HTML;
    const terms = document.createElement('div');
    terms.id = 'termsModal';
    terms.className = 'terms-modal';
    terms.style.display = 'none';
    terms.innerHTML = TERMS_MODAL_HTML;
    document.body.append(modal, terms);

    if (document.documentElement.classList.contains('is-ios-app')) {
      const apple = this.#el('appleLoginBtn');
      apple.parentElement.prepend(apple);
    }
    this.#bindEvents(modal, terms);
    this.updateModalContent();
  }

  #bindEvents(modal, terms) {
    this.#el('authModalClose').addEventListener('click', () => this.hide());
    modal.querySelector('.auth-modal-overlay').addEventListener('click', () => this.hide());
    this.#el('authSwitchBtn').addEventListener('click', () => this.toggleMode());
    this.#el('authForm').addEventListener('submit', (event) => this.handleSubmit(event));
    this.#el('password').addEventListener('input', () => {
      if (this.currentMode === 'register') this.#updatePasswordHint();
    });
    this.#el('forgotPasswordLink').addEventListener('click', (event) => {
      event.preventDefault();
      this.handleForgotPassword();
    });
    this.#el('termsLink').addEventListener('click', (event) => {
      event.preventDefault();
      this.showTermsModal();
    });
    this.#el('termsModalClose').addEventListener('click', () => this.hideTermsModal());
    terms.querySelector('.terms-modal-overlay').addEventListener('click', () => this.hideTermsModal());
    for (const social of SOCIAL) {
      this.#el(social.id).addEventListener('click', () => this.#startSocial(social));
    }
  }

  #onAuthChange(isLoggedIn) {
    // A recovery link's session is a signed-in user too: the new-password form stays open.
    if (isLoggedIn && this.isVisible && (this.currentMode === 'login' || this.currentMode === 'register')) {
      this.hide();
      this.navigateToApp();
    }
  }

  #setShown(id, shown) {
    const el = this.#el(id);
    if (el) el.style.display = shown ? '' : 'none';
  }

  #updatePasswordHint() {
    const length = this.#el('password').value.length;
    this.#setShown('passwordHint', this.currentMode === 'update-password'
      || (this.currentMode === 'register' && length > 0 && length < MIN_PASSWORD_LENGTH));
  }

  /** Sets title, buttons, fields and links for the current mode. */
  updateModalContent() {
    const mode = this.currentMode;
    const spec = MODES[mode];
    this.#el('authTitle').textContent = spec.title;
    this.#resetSubmitButton();
    const submit = this.#el('authSubmitBtn');
    submit.classList.toggle('filled', spec.filled);
    submit.classList.toggle('outlined', !spec.filled);

    const switchLine = this.#el('authSwitchBtn').parentElement;
    switchLine.style.display = spec.switchText ? '' : 'none';
    this.#el('authSwitchText').textContent = spec.switchText ?? '';
    this.#el('authSwitchBtn').textContent = spec.switchButton ?? '';

    const register = mode === 'register';
    const update = mode === 'update-password';
    this.#setShown('fullNameGroup', register);
    this.#el('fullName').required = register;
    this.#setShown('emailGroup', !update);
    this.#el('email').required = !update;
    this.#el('password').required = true;
    this.#el('password').autocomplete = mode === 'login' ? 'current-password' : 'new-password';
    this.#setShown('confirmPasswordGroup', !(mode === 'login'));
    this.#el('confirmPassword').required = mode !== 'login';
    this.#setShown('forgotPasswordWrapper', mode === 'login');
    this.#setShown('termsFooter', register);
    this.#updatePasswordHint();
  }

  /** Opens the dialog in `mode`; fields and message keep what they hold. */
  show(mode = 'login') {
    this.currentMode = MODES[mode] ? mode : 'login';
    this.updateModalContent();
    if (!this.isVisible) this.savedOverflow = document.body.style.overflow;
    this.#el('authModal').style.display = 'flex';
    document.body.style.overflow = 'hidden';
    this.isVisible = true;
    if (!document.documentElement.classList.contains('is-capacitor-app')) {
      setTimeout(() => this.#el('email')?.focus(), FOCUS_DELAY_MS);
    }
  }

  /** Closes the dialog and forgets what was typed and shown. */
  hide() {
    const modal = this.#el('authModal');
    if (modal) modal.style.display = 'none';
    if (this.isVisible) document.body.style.overflow = this.savedOverflow ?? '';
    this.isVisible = false;
    this.#resetFields();
    this.hideError();
  }

  toggleMode() {
    if (this.currentMode === 'update-password') return;
    this.currentMode = this.currentMode === 'login' ? 'register' : 'login';
    this.updateModalContent();
    this.clearForm();
  }

  showPasswordResetForm() {
    this.show('update-password');
  }

  /** Shows `message` in the message box in `kind` style: text, or nodes built as text. */
  #showMessage(message, kind) {
    const box = this.#el('authError');
    if (!box) return;
    if (message instanceof Node) box.replaceChildren(message);
    else box.textContent = String(message ?? '');
    box.className = `auth-message ${kind}`;
    box.style.display = 'block';
    this.messageKind = kind;
  }

  showError(message) {
    this.#showMessage(message, 'error');
  }

  showSuccess(message) {
    this.#showMessage(message, 'success');
  }

  hideError() {
    const box = this.#el('authError');
    if (!box) return;
    box.replaceChildren();
    box.className = 'auth-message';
    box.style.display = 'none';
    this.messageKind = null;
  }

  #resetFields() {
    this.#el('authForm')?.reset();
    this.#updatePasswordHint();
  }

  /** Empties the fields; an error goes, a success or progress message stays. */
  clearForm() {
    this.#resetFields();
    if (this.messageKind === 'error') this.hideError();
  }

  #socialButtons() {
    return SOCIAL.map((s) => this.#el(s.id));
  }

  #setBusy(busy) {
    for (const button of [this.#el('authSubmitBtn'), ...this.#socialButtons()]) button.disabled = busy;
  }

  showLoading(message = 'Loading...') {
    this.#setBusy(true);
    this.showSuccess(message);
  }

  hideLoading() {
    this.#setBusy(false);
    this.hideError();
  }

  #busySubmitButton(label) {
    const submit = this.#el('authSubmitBtn');
    submit.disabled = true;
    submit.textContent = label;
  }

  #resetSubmitButton(label = MODES[this.currentMode].submit) {
    const submit = this.#el('authSubmitBtn');
    submit.disabled = false;
    submit.textContent = label;
  }

  /** The first check that the typed values fail, or null. */
  #checkFields({ email, password, confirm, fullName }) {
    if (this.currentMode === 'update-password') {
      if (!password) return 'Please enter a new password';
      if (password.length < MIN_PASSWORD_LENGTH) return 'Password must be at least 8 characters long';
      if (confirm !== password) return 'Passwords do not match';
      return null;
    }
    if (!email || !password) return 'Please fill in all required fields';
    if (this.currentMode === 'register') {
      if (!fullName) return 'Please enter your full name';
      if (password.length < MIN_PASSWORD_LENGTH) return 'Password must be at least 8 characters long';
      if (!confirm) return 'Please confirm your password';
      if (confirm !== password) return 'Passwords do not match';
    }
    return null;
  }

  async handleSubmit(event) {
    event?.preventDefault();
    const mode = this.currentMode;
    const fields = {
      email: this.#el('email')?.value ?? '',
      password: this.#el('password')?.value ?? '',
      confirm: this.#el('confirmPassword')?.value ?? '',
      fullName: this.#el('fullName')?.value ?? '',
    };
    const stop = (message) => {
      this.showError(message);
      this.#resetSubmitButton();
    };

    if (mode === 'register' && ReCaptcha.isLoaded()) {
      this.#busySubmitButton('Verifying...');
      try {
        await ReCaptcha.getToken(ReCaptcha.ACTION_SIGNUP);
      } catch {
        return stop('Security verification failed. Please try again.');
      }
    }
    const problem = this.#checkFields(fields);
    if (problem) return stop(problem);

    this.#busySubmitButton(MODES[mode].busy);
    const manager = window.authManager;
    if (!manager) return stop(NOT_READY);
    if (!manager.supabase) return stop('Database connection not ready. Please refresh the page.');
    try {
      if (mode === 'update-password') {
        await manager.updatePassword(fields.password);
        this.showSuccess('✅ Password updated successfully! Logging you in...');
        setTimeout(() => {
          this.hide();
          this.navigateToApp();
        }, PASSWORD_UPDATED_CLOSE_MS);
      } else if (mode === 'login') {
        const user = await manager.login(fields.email, fields.password);
        if (user) {
          this.hide();
          this.navigateToApp();
        }
      } else {
        await manager.register(fields.email, fields.password, fields.fullName, true);
        this.#showRegistered(fields.email);
      }
    } catch (error) {
      this.showError(error?.message || 'An error occurred');
    } finally {
      this.#resetSubmitButton();
    }
  }

  #showRegistered(email) {
    this.showSuccess(messageLines([
      { tag: 'h4', text: '✅ Account Created Successfully!' },
      { text: ['1. Check your email (', email, ') for a confirmation link'] },
      { text: '2. Click the confirmation link in your email' },
      { text: "3. You'll be redirected back here to log in" },
      { tag: 'small', className: 'auth-message-note', text: "Note: Check your spam folder if you don't see the email within a few minutes" },
    ]));
    setTimeout(() => {
      this.currentMode = 'login';
      this.updateModalContent();
      this.clearForm();
      this.#el('email').value = email;
      this.showSuccess(messageLines([
        { tag: 'h4', text: '✅ Account Created! Check Your Email' },
        { text: ['We sent a confirmation link to: ', { bold: email }] },
        { text: 'Click the link in your email, then return here to log in' },
        { tag: 'small', className: 'auth-message-note', text: "Check your spam folder if you don't see the email" },
      ]));
    }, REGISTERED_SWITCH_MS);
  }

  async handleForgotPassword() {
    const email = this.#el('email').value;
    if (!email) {
      this.showError('Please enter your email address first');
      return;
    }
    this.#busySubmitButton('Sending Reset Email...');
    try {
      if (!window.authManager) throw new Error(NOT_READY);
      await window.authManager.resetPassword(email);
      this.showSuccess('Password reset email sent! Check your inbox and follow the instructions.');
      setTimeout(() => this.#resetSubmitButton('Sign In'), RESET_SENT_RESTORE_MS);
    } catch (error) {
      this.showError(error?.message || 'Failed to send reset email');
      this.#resetSubmitButton('Sign In');
    }
  }

  async #startSocial({ id, progress, call, fallback }) {
    const facebook = id === 'facebookLoginBtn';
    this.showLoading(progress);
    if (facebook) sessionStorage.setItem(FACEBOOK_INITIATED_KEY, 'true');
    try {
      const manager = window.authManager;
      if (!manager) throw new Error(NOT_READY);
      await manager[call]();
    } catch (error) {
      if (facebook) sessionStorage.removeItem(FACEBOOK_INITIATED_KEY);
      this.#setBusy(false);
      this.showError(error?.message || fallback);
      return;
    }
    if (facebook) this.#watchFacebookReturn();
  }

  /** After a Facebook start: once the user is a Facebook user, close and show the application. */
  #watchFacebookReturn() {
    let checks = 0;
    const timer = setInterval(() => {
      checks += 1;
      const manager = window.authManager;
      if (manager?.currentUser?.app_metadata?.provider === 'facebook') {
        clearInterval(timer);
        sessionStorage.removeItem(FACEBOOK_INITIATED_KEY);
        this.hide();
        manager.forceNavigateToApp();
      } else if (checks >= FACEBOOK_CHECKS) {
        clearInterval(timer);
        sessionStorage.removeItem(FACEBOOK_INITIATED_KEY);
      }
    }, FACEBOOK_CHECK_MS);
  }

  /** Shows the application section 100 ms from now. */
  navigateToApp() {
    setTimeout(() => {
      if (!showQuillorbitApp()) return;
      setTimeout(() => {
        if (typeof window.updateUserDropdown === 'function') window.updateUserDropdown();
      }, DROPDOWN_DELAY_MS);
    }, NAVIGATE_DELAY_MS);
  }

  showTermsModal() {
    this.#el('termsModal').style.display = 'flex';
  }

  hideTermsModal() {
    this.#el('termsModal').style.display = 'none';
  }
}

const authUI = new AuthUI();
window.authUI = authUI;

function startWhenParsed() {
  authUI.start().catch((error) => console.error('Sign-in dialog failed to start:', error));
}
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', startWhenParsed, { once: true });
else setTimeout(startWhenParsed, 0);
