// The auth manager's start-up: takes up what the address brought back (a confirmed or
// failed e-mail link, a recovery link, a social sign-in) and the session the client holds.
import { getConfig } from '../api/config.js';
import { landingShown } from './appView.js';
import { cameFromVerification, isMobileAgent, readAuthAddress } from './authAddress.js';
import { openResetFormWhenReady, showLoginMessageSoon } from './dialogSoon.js';
import { cleanAddress, loadedAddress } from './loadAddress.js';

const EXPIRED_TEXT = 'Confirmation link has expired. Please register again.';
const FAILED_TEXT = 'Email confirmation failed. Please try again.';
const CONFIRMED_TEXT = '✅ Email confirmed! Please log in with your credentials.';
const RESET_FORM_ATTEMPTS = 10;
const RESET_FORM_LOOKS = 10;
const MOBILE_RELOAD_MS = 500;
const SOCIAL_RECHECK_MS = 1000;
const REDIRECT_NAVIGATION_MS = 500;
const VERIFIED_MESSAGE_MS = 1000;
const RELOAD_KEY = 'oauth_reload_done';
const INTENTS = [['google_login_intent', 'google_login_time'], ['facebook_login_intent', 'facebook_login_time']];

/** The e-mail link answers: a failure, a recovery, or a confirmation. */
function handleConfirmation(address) {
  if (address.failed) {
    cleanAddress();
    showLoginMessageSoon('error', address.expired ? EXPIRED_TEXT : FAILED_TEXT);
  } else if (address.confirmedWithTokens) {
    cleanAddress();
    if (address.passwordReset) {
      openResetFormWhenReady(RESET_FORM_ATTEMPTS - 1, () => window.authUI?.showPasswordResetForm?.());
    } else {
      showLoginMessageSoon('success', CONFIRMED_TEXT);
    }
  }
}

async function sessionOf(manager) {
  const { data } = await manager.requireClient().auth.getSession();
  return data?.session ?? null;
}

/** A signed-in session: the user, the social navigation and a pending password reset. */
async function takeUpSession(manager, session, address) {
  manager.currentUser = session.user;
  manager.isLoggedIn = true;
  await manager.loadUserProfile(session);

  const provider = session.user.app_metadata?.provider;
  const intents = INTENTS.filter(([intent]) => sessionStorage.getItem(intent) === 'true');
  if (provider === 'facebook' || provider === 'google' || intents.length > 0) {
    intents.flat().forEach((key) => sessionStorage.removeItem(key));
    if (landingShown()) {
      manager.forceNavigateToApp();
      setTimeout(() => { if (landingShown()) manager.forceNavigateToApp(); }, SOCIAL_RECHECK_MS);
    }
  }

  const handled = manager.socialLoginRedirectHandled;
  if (!handled && (address.oauthRedirect || manager.isSocialLogin())) {
    manager.socialLoginRedirectHandled = true;
    cleanAddress();
    setTimeout(() => manager.forceNavigateToApp(), REDIRECT_NAVIGATION_MS);
  }

  if (localStorage.getItem('pendingPasswordReset') === 'true'
    && localStorage.getItem('passwordResetEmail') === session.user.email) {
    localStorage.removeItem('pendingPasswordReset');
    localStorage.removeItem('passwordResetEmail');
    openResetFormWhenReady(RESET_FORM_LOOKS, () => {});
  }
}

/** Runs the start-up handling for `manager`; resolves with `isLoggedIn`, never rejects. */
export async function runAuthInit(manager) {
  try {
    const { search, hash } = loadedAddress();
    const address = readAuthAddress(search, hash);
    if (address.emailConfirmation) handleConfirmation(address);

    let session;
    if (address.oauthReturn) {
      if (isMobileAgent(navigator.userAgent) && !sessionStorage.getItem(RELOAD_KEY)) {
        sessionStorage.setItem(RELOAD_KEY, 'true');
        setTimeout(() => window.location.reload(), MOBILE_RELOAD_MS);
        return manager.isLoggedIn;
      }
      sessionStorage.removeItem(RELOAD_KEY);
      session = await sessionOf(manager);
      if (session) cleanAddress();
    } else {
      session = await sessionOf(manager);
    }
    if (session?.user) await takeUpSession(manager, session, address);

    if (cameFromVerification(document.referrer, getConfig().auth.url)) {
      setTimeout(() => {
        if (window.authUI?.isReady && !manager.isLoggedIn) showConfirmed(window.authUI);
      }, VERIFIED_MESSAGE_MS);
    }
  } catch (error) {
    console.error('Auth init error:', error?.message ?? error);
  }
  manager.notifyListeners();
  return manager.isLoggedIn;
}

function showConfirmed(ui) {
  ui.show('login');
  ui.showSuccess(CONFIRMED_TEXT);
}
