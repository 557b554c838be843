// The header's account menu: opening and filling the drop-down, and signing out, which
// returns the page to a first visit. Publishes its functions as page globals.
import { displayName, memberSinceText } from './userDisplay.js';

const dropdown = () => document.getElementById('userDropdown');

/** Fills the drop-down's name, address and month of joining from the signed-in user. */
export function updateUserDropdown() {
  const user = window.authManager?.currentUser;
  const email = document.getElementById('userEmail');
  if (!user) {
    if (email) email.textContent = 'Loading...';
    return;
  }
  const name = document.getElementById('userName');
  if (name) name.textContent = displayName(user);
  if (email && user.email) email.textContent = user.email;
  const since = memberSinceText(user);
  const memberSince = document.getElementById('memberSince');
  if (memberSince && since) memberSince.textContent = since;
}

/** Opens the drop-down (refreshed first) or closes it. */
export function toggleUserDropdown() {
  const menu = dropdown();
  if (!menu) {
    console.error('User dropdown element not found');
    return;
  }
  if (menu.style.display === 'none' || menu.style.display === '') {
    updateUserDropdown();
    menu.style.display = 'block';
  } else {
    menu.style.display = 'none';
  }
}

/** Signs out, forgets everything the page kept for the user, and shows the landing again. */
export async function logoutUser() {
  const menu = dropdown();
  if (menu) menu.style.display = 'none';
  const manager = window.authManager;
  try {
    if (typeof manager?.logout === 'function') {
      await manager.logout();
      manager.currentUser = null;
      manager.isLoggedIn = false;
    }
  } catch (error) {
    console.error('Error during logout:', error);
  } finally {
    // Even after a failed sign-out no token, flag or pending run stays for the next visitor.
    localStorage.clear();
    sessionStorage.clear();
  }
  try {
    window.app?.resetApp?.();
  } catch (error) {
    console.error('Error resetting the application on logout:', error);
  }
  for (const open of document.querySelectorAll('#accountSettingsModal, #changePasswordModal, #editProfileModal')) open.remove();

  const appSection = document.getElementById('quillorbitApp');
  if (appSection) appSection.style.display = 'none';
  document.body.classList.remove('app-shown');
  if (!document.body.classList.contains('is-capacitor-app')) {
    const landing = document.getElementById('landingPage');
    if (landing) {
      landing.style.display = 'block';
      landing.classList.add('visible');
    }
  }
  document.body.style.height = '';
  document.body.style.overflow = '';
  window.scrollTo(0, 0);
}

// A click outside the button and the drop-down closes it.
document.addEventListener('click', (event) => {
  const menu = dropdown();
  if (!menu || menu.style.display === 'none') return;
  if (document.getElementById('userDropdownBtn')?.contains(event.target) || menu.contains(event.target)) return;
  menu.style.display = 'none';
});

Object.assign(window, { toggleUserDropdown, updateUserDropdown, logoutUser });
