// Static markup of the sign-in dialog and the terms dialog. Holds no user data: every text
// that comes from a user or the service is set later as text, never as markup.

const GOOGLE_LOGO = `<svg viewBox="0 0 48 48" aria-hidden="true"><path fill="#EA4335" d="M24 9.5c3.5 0 6.6 1.2 9.1 3.6l6.8-6.8C35.8 2.4 30.3 0 24 0 14.6 0 6.6 5.4 2.7 13.3l7.9 6.1C12.5 13.6 17.8 9.5 24 9.5z"/><path fill="#4285F4" d="M46.1 24.5c0-1.6-.1-3.1-.4-4.5H24v9h12.4c-.5 2.9-2.2 5.4-4.7 7l7.6 5.9c4.4-4.1 6.8-10.1 6.8-17.4z"/><path fill="#FBBC05" d="M10.6 28.6c-.5-1.4-.8-3-.8-4.6s.3-3.2.8-4.6l-7.9-6.1C1 16.6 0 20.2 0 24s1 7.4 2.7 10.7l7.9-6.1z"/><path fill="#34A853" d="M24 48c6.5 0 11.9-2.1 15.9-5.8l-7.6-5.9c-2.1 1.4-4.9 2.3-8.3 2.3-6.2 0-11.5-4.1-13.4-9.8l-7.9 6.1C6.6 42.6 14.6 48 24 48z"/></svg>`;
const FACEBOOK_LOGO = `<svg viewBox="0 0 24 24" aria-hidden="true"><path fill="#fff" d="M24 12.07C24 5.4 18.63 0 12 0S0 5.4 0 12.07C0 18.1 4.39 23.1 10.13 24v-8.44H7.08v-3.49h3.05V9.41c0-3.02 1.79-4.69 4.53-4.69 1.31 0 2.68.24 2.68.24v2.97h-1.51c-1.49 0-1.96.93-1.96 1.89v2.25h3.33l-.53 3.49h-2.8V24C19.61 23.1 24 18.1 24 12.07z"/></svg>`;
const X_LOGO = `<svg viewBox="0 0 24 24" aria-hidden="true"><path fill="#fff" d="M18.9 1.2h3.7l-8 9.2 9.4 12.4h-7.4l-5.8-7.6-6.6 7.6H.5l8.6-9.8L0 1.2h7.6l5.2 6.9 6.1-6.9zm-1.3 19.4h2L6.5 3.3H4.3l13.3 17.3z"/></svg>`;
const APPLE_LOGO = `<svg viewBox="0 0 24 24" aria-hidden="true"><path fill="#fff" d="M16.4 12.7c0-2.6 2.1-3.8 2.2-3.9-1.2-1.8-3.1-2-3.7-2-1.6-.2-3.1.9-3.9.9-.8 0-2-.9-3.4-.9-1.7 0-3.3 1-4.2 2.6-1.8 3.1-.5 7.7 1.3 10.2.8 1.2 1.8 2.6 3.1 2.6 1.2-.1 1.7-.8 3.2-.8s1.9.8 3.2.8c1.3 0 2.2-1.2 3-2.4.9-1.4 1.3-2.7 1.3-2.8 0 0-2.5-1-2.5-4.3zM13.9 5.1c.7-.8 1.1-1.9 1-3.1-1 0-2.2.7-2.9 1.5-.6.7-1.2 1.9-1 3 1.1.1 2.2-.6 2.9-1.4z"/></svg>`;

/** The sign-in dialog: every element other code finds by id. */
export const AUTH_MODAL_HTML = `
<div class="auth-modal-overlay"></div>
<div class="auth-modal-content" role="dialog" aria-modal="true" aria-labelledby="authTitle">
  <button type="button" id="authModalClose" class="auth-modal-close" aria-label="Close">&times;</button>
  <h2 id="authTitle" class="auth-title"></h2>
  <form id="authForm" class="auth-form" novalidate>
    <div id="fullNameGroup" class="auth-form-group">
      <label for="fullName">Full Name</label>
      <input type="text" id="fullName" name="fullName" placeholder="Enter your full name" autocomplete="name">
    </div>
    <div id="emailGroup" class="auth-form-group">
      <label for="email">Email</label>
      <input type="email" id="email" name="email" placeholder="Enter your email" autocomplete="email">
    </div>
    <div id="passwordGroup" class="auth-form-group">
      <label for="password">Password</label>
      <input type="password" id="password" name="password" placeholder="Enter your password" autocomplete="current-password">
      <div id="passwordHint" class="auth-password-hint">Password must be at least 8 characters long</div>
    </div>
    <div id="forgotPasswordWrapper" class="auth-forgot-wrapper">
      <a href="#" id="forgotPasswordLink" class="auth-forgot-link">Forgot your password?</a>
    </div>
    <div id="confirmPasswordGroup" class="auth-form-group">
      <label for="confirmPassword">Confirm Password</label>
      <input type="password" id="confirmPassword" name="confirmPassword" placeholder="Re-enter your password" autocomplete="new-password">
    </div>
    <button type="submit" id="authSubmitBtn" class="auth-submit-btn"></button>
    <div id="authError" class="auth-message" role="status" aria-live="polite"></div>
  </form>
  <div class="auth-divider"><span>or continue with</span></div>
  <div class="auth-social-buttons">
    <button type="button" id="googleLoginBtn" class="auth-social-btn google">${GOOGLE_LOGO}<span>Google</span></button>
    <button type="button" id="appleLoginBtn" class="auth-social-btn apple">${APPLE_LOGO}<span>Apple</span></button>
    <button type="button" id="facebookLoginBtn" class="auth-social-btn facebook">${FACEBOOK_LOGO}<span>Facebook</span></button>
    <button type="button" id="xLoginBtn" class="auth-social-btn x">${X_LOGO}<span>X</span></button>
  </div>
  <div class="auth-switch">
    <span id="authSwitchText"></span>
    <button type="button" id="authSwitchBtn" class="auth-switch-btn"></button>
  </div>
  <div id="termsFooter" class="auth-terms-footer">
    By creating an account you agree to our <a href="#" id="termsLink">Terms of Service</a>
  </div>
</div>`;

/** The terms dialog opened from the registration form's footer. */
export const TERMS_MODAL_HTML = `
<div class="terms-modal-overlay"></div>
<div class="terms-modal-content" role="dialog" aria-modal="true" aria-labelledby="termsModalTitle">
  <button type="button" id="termsModalClose" class="auth-modal-close" aria-label="Close">&times;</button>
  <h2 id="termsModalTitle" class="auth-title">Terms of Service</h2>
  <div class="terms-text">
    <h3>User Responsibility and Limitation of Liability</h3>
    <p>You may process any audio through the Quillorbit platform at your own discretion.</p>
    <p><strong>User Responsibility:</strong> You alone are responsible for respecting the copyright and
      other rights in the audio you process, in particular when you publish or share separated audio.</p>
    <p><strong>Limitation of Liability:</strong> Quillorbit and its operators disclaim all liability for the
      unauthorised publication or use of protected material processed through the platform.</p>
    <p><strong>Indemnification:</strong> You agree to indemnify and hold harmless Quillorbit, its operators
      and affiliates against any claims arising from your publication or distribution of processed audio.</p>
    <p>By using the service you acknowledge and accept these terms.</p>
  </div>
</div>`;
