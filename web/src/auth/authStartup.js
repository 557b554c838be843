// The auth start-up script: once the auth objects exist it runs the manager's start-up,
// checks for a session (again and again after an auth redirect) and shows the application
// for a signed-in user. It also installs the page's sign-in listener.
import { showQuillorbitApp } from '../shell/navigation.js';
import { readAuthAddress } from './authAddress.js';
import { loadedAddress } from './loadAddress.js';

const POLL_MS = 100;
const REDIRECT_SETTLE_MS = 1500;
const RECHECK_MS = 1000;
const RECHECKS = 3;
const SHOW_APP_DELAY_MS = 100;
const delay = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

async function waitFor(ready) {
  while (!ready()) await delay(POLL_MS);
}

/** Looks for a session; after an auth redirect up to 3 more times, 1000 ms apart. */
async function checkExistingSession(address, retry = 0) {
  try {
    const { data } = await window.authManager.supabase.auth.getSession();
    const session = data?.session;
    if (session?.user) {
      // The new-password form is up: the view must not change under it.
      if (address.passwordReset) return;
      await window.authManager.handleAuthStateChange('SIGNED_IN', session);
      if (showQuillorbitApp() && window.location.hash) window.history.replaceState(null, '', window.location.pathname);
    } else if (address.authRedirect && retry < RECHECKS) {
      await delay(RECHECK_MS);
      await checkExistingSession(address, retry + 1);
    }
  } catch (error) {
    console.error('Error checking existing session:', error?.message ?? error);
  }
}

async function startUp() {
  await waitFor(() => window.authManager && window.authUI);
  await window.authManager.init();
  const { search, hash } = loadedAddress();
  const address = readAuthAddress(search, hash);
  if (address.authRedirect) await delay(REDIRECT_SETTLE_MS);
  await checkExistingSession(address);
}

/** The page's own sign-in listener: sets the user for every sign-in, social ones included. */
function onSignInEvent(event, session) {
  const manager = window.authManager;
  if (event === 'SIGNED_IN' && session?.user) {
    manager.currentUser = session.user;
    manager.isLoggedIn = true;
    manager.loadUserProfile(session).then(() => {
      const modal = document.getElementById('authModal');
      if (modal) modal.style.display = 'none';
      window.updateUserDropdown?.();
      setTimeout(showQuillorbitApp, SHOW_APP_DELAY_MS);
    });
  } else if (event === 'SIGNED_OUT') {
    manager.currentUser = null;
    manager.isLoggedIn = false;
  }
}

async function installSignInListener() {
  await waitFor(() => window.authManager?.supabase);
  // Not awaited inside: the client holds its lock while it notifies.
  window.authManager.supabase.auth.onAuthStateChange((event, session) => onSignInEvent(event, session));
}

function onContentLoaded() {
  startUp().catch((error) => console.error('Auth start-up error:', error?.message ?? error));
  installSignInListener();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', onContentLoaded, { once: true });
else onContentLoaded();
