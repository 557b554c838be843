// Navigation between the landings and the application section: `showQuillorbitApp`, the
// landing's entry `launchApp`, and the console aids. Publishes them as page globals.
import { maybeShowMobileNotice } from './mobileNotice.js';
import { addParticles } from './particles.js';
import { holdMotionWhileHidden, stepLoopingMotion } from './restingMotion.js';

const DROPDOWN_REFRESH_MS = [50, 100, 200, 500];
const OAUTH_FIRST_WAIT_MS = 1000;
const OAUTH_SECOND_WAIT_MS = 1500;
const DIALOG_RETRY_MS = 500;
const NARROW_MAX_PX = 768;

const wait = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

function refreshDropdown() {
  if (typeof window.updateUserDropdown === 'function') window.updateUserDropdown();
}

/** Hides the landing and shows the application section; false when either is missing. */
function swapToApp() {
  const landing = document.getElementById('landingPage');
  const appSection = document.getElementById('quillorbitApp');
  if (!landing || !appSection) return false;
  landing.style.display = 'none';
  document.body.classList.add('app-shown');
  appSection.style.display = 'flex';
  document.body.style.height = '100vh';
  document.body.style.overflow = 'hidden';
  return true;
}

/**
 * Shows the application section, fills the account menu and adds the background particles;
 * false when the page's parts are missing. Every way into the application goes through here.
 */
export function showQuillorbitApp() {
  if (!swapToApp()) {
    console.error('Landing page or quillorbit app element not found');
    return false;
  }
  refreshDropdown();
  for (const ms of DROPDOWN_REFRESH_MS) setTimeout(refreshDropdown, ms);
  const box = document.getElementById('appBgAnimation');
  if (box) addParticles(box);
  maybeShowMobileNotice();
  return true;
}

/** Shows the application section without any other step (a console aid). */
export function forceShowApp() {
  if (swapToApp()) console.log('✅ App forced to show');
  else console.log('❌ Elements not found');
}

/** True when the address carries the answer of a social sign-in. */
function isOAuthReturn() {
  const { hash, search } = window.location;
  return hash.includes('access_token') || hash.includes('provider_token') || new URLSearchParams(search).has('code');
}

/** Shows the application when the client holds a session with a user; true when it did. */
async function showAppForSession(manager) {
  const { data } = await manager.supabase.auth.getSession();
  const session = data?.session;
  if (!session?.user) return false;
  await manager.handleAuthStateChange('SIGNED_IN', session);
  window.showQuillorbitApp();
  return true;
}

async function openSignInDialog() {
  if (typeof window.authUI?.show !== 'function') await wait(DIALOG_RETRY_MS);
  if (typeof window.authUI?.show === 'function') window.authUI.show('login');
  else window.alert('Please refresh the page and try again.');
}

/** The landing's way in: the application for a signed-in user, else the sign-in dialog. */
export async function launchApp() {
  const oauthReturn = isOAuthReturn();
  if (oauthReturn) {
    console.log('🔑 OAuth redirect detected, waiting for auth to complete...');
    await wait(OAUTH_FIRST_WAIT_MS);
  }
  const manager = window.authManager;
  if (manager?.supabase) {
    try {
      if (await showAppForSession(manager)) return;
    } catch (error) {
      console.error('Error checking session:', error);
    }
    if (oauthReturn) {
      await wait(OAUTH_SECOND_WAIT_MS);
      try {
        if (await showAppForSession(manager)) return;
      } catch (error) {
        console.error('Error checking session:', error);
        return;
      }
    }
  }
  await openSignInDialog();
}

/** The hero's bar row: opens the application on a wide window. */
export function handleWaveformClick() {
  if (window.innerWidth <= NARROW_MAX_PX) {
    document.getElementById('loginPopup')?.classList.toggle('mobile-show');
    return;
  }
  launchApp();
}

/** Console aid: prints the sign-in state and shows the application for a signed-in user. */
export function debugFacebookLogin() {
  const manager = window.authManager;
  const user = manager?.currentUser ?? null;
  console.log('authManager exists:', !!manager);
  console.log('Current user:', user);
  console.log('Is logged in:', !!manager?.isLoggedIn);
  console.log('Provider:', user?.app_metadata?.provider);
  console.log('showQuillorbitApp exists:', typeof window.showQuillorbitApp === 'function');
  if (user) forceShowApp();
}

Object.assign(window, { showQuillorbitApp, launchApp, forceShowApp, handleWaveformClick, debugFacebookLogin });

const landingBox = document.getElementById('bgAnimation');
if (landingBox) addParticles(landingBox);
else console.error('bgAnimation element not found!');

holdMotionWhileHidden();
// The desktop host without a GPU paints every frame of any motion on the CPU.
if (window.__quillSoftwareDrawing === true) stepLoopingMotion();
