// The page's handler of the sign-in links that the desktop host hands over
// (`desktopAuthCallback`): the session tokens in a link's fragment sign the user in.
// Loaded before every module that waits at its top level, so the host, which hands a
// kept link over once the page has loaded, finds this handler and not the default.
import { showQuillorbitApp } from '../shell/navigation.js';

const LINK_PROTOCOL = 'quillorbit:';
const CLIENT_POLL_MS = 100;
const CLIENT_WAIT_MS = 10000;
const delay = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

/** The link without its query and fragment: what may be logged (the rest carries tokens). */
export const loggableLink = (link) => String(link).split(/[?#]/)[0];

/** The auth manager once it has its client, waiting up to 10 s for it; null after that. */
async function managerWithClient() {
  for (let waited = 0; ; waited += CLIENT_POLL_MS) {
    if (window.authManager?.supabase) return window.authManager;
    if (waited >= CLIENT_WAIT_MS) return null;
    await delay(CLIENT_POLL_MS);
  }
}

/** Signs in with the tokens of a `quillorbit:` link's fragment; answers nothing, never throws. */
export async function desktopAuthCallback(link) {
  try {
    console.log('Desktop auth callback received:', loggableLink(link));
    const url = new URL(link);
    if (url.protocol !== LINK_PROTOCOL) {
      console.error('Desktop auth callback: not a link of this application');
      return;
    }
    const fragment = new URLSearchParams(url.hash.replace(/^#/, ''));
    const accessToken = fragment.get('access_token');
    const manager = accessToken ? await managerWithClient() : null;
    if (!accessToken || !manager) {
      console.log('No access token or authManager not available');
      return;
    }
    const { data, error } = await manager.supabase.auth.setSession({
      access_token: accessToken,
      refresh_token: fragment.get('refresh_token') ?? '',
    });
    if (error) {
      console.error('Error setting session:', error.message ?? error);
      return;
    }
    if (!data?.session) return;
    // The sign-in listener normally set the user already, from the client's event.
    if (!manager.currentUser) {
      manager.currentUser = data.session.user;
      manager.isLoggedIn = true;
    }
    await manager.loadUserProfile(data.session);
    showQuillorbitApp();
  } catch (error) {
    console.error('Error in desktopAuthCallback:', error?.message ?? error);
  }
}

window.desktopAuthCallback = desktopAuthCallback;
window.handleAuthRedirect = desktopAuthCallback;
