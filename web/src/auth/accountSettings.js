// The account settings dialog and its "Edit Name" and "Change Password" dialogs. User data
// reaches them only as text. Publishes the functions the menu and the dialogs call by name.
import { passwordProvider, settingsName } from './userDisplay.js';

const SETTINGS_ID = 'accountSettingsModal';
const PASSWORD_ID = 'changePasswordModal';
const EDIT_ID = 'editProfileModal';
const SETTINGS_LEVEL = 999999;
const INNER_LEVEL = 9999999;
const FADE_MS = 150;
const SENT_CLOSE_MS = 4000;
const REOPEN_AFTER_EDIT_MS = 100;
const REOPEN_AFTER_SAVE_MS = 500;

const manager = () => window.authManager;
const currentUser = () => window.authManager?.currentUser ?? null;

/** An element with a class and, optionally, a text. */
function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function button(text, className, onClick) {
  const node = el('button', className, text);
  node.type = 'button';
  if (onClick) node.addEventListener('click', onClick);
  return node;
}

/** The dialog open under `id`, not counting one that is fading out. */
function openDialog(id) {
  return [...document.querySelectorAll(`[id="${id}"]`)].find((node) => !node.dataset.closing) ?? null;
}

/** A full-window dialog added to the body: the shared frame, and its body to fill. */
function buildDialog({ id, title, level, corners = false, onClose }) {
  const overlay = el('div', 'account-modal');
  overlay.id = id;
  overlay.style.zIndex = String(level);
  const box = el('div', corners ? 'account-modal-box with-corners' : 'account-modal-box');
  const header = el('div', 'account-modal-header');
  header.append(el('span', 'account-modal-slashes', '//'), el('h2', 'account-modal-title', title));
  const close = button('×', 'account-modal-close', onClose);
  close.setAttribute('aria-label', 'Close');
  header.append(close);
  const body = el('div', 'account-modal-body');
  box.append(header, body);
  overlay.append(box);
  document.body.append(overlay);
  return body;
}

function section(parent, heading) {
  const node = el('div', 'account-section');
  const title = el('div', 'account-section-heading');
  title.append(el('span', 'account-section-mark', '>'), heading);
  node.append(title);
  parent.append(node);
  return node;
}

function row(parent, label, value, valueClass = '') {
  const node = el('div', 'account-row');
  node.append(el('span', 'account-row-label', label), el('span', `account-row-value ${valueClass}`.trim(), value));
  parent.append(node);
  return node;
}

/** Fades the element with that id out and removes it 150 ms later. */
export function closeModal(id) {
  const node = openDialog(id);
  if (!node) return;
  node.dataset.closing = 'true';
  node.classList.add('closing');
  setTimeout(() => node.remove(), FADE_MS);
}

/** Closes the account settings dialog. */
export function closeAccountSettingsModal() {
  closeModal(SETTINGS_ID);
}

/** Opens the account settings dialog for the signed-in user (one at a time). */
export async function showAccountSettings() {
  if (!manager()) {
    window.alert('Authentication system not ready. Please refresh the page and try again.');
    return;
  }
  const user = currentUser();
  if (!user) {
    window.alert('Please log in to view account settings.');
    window.authUI?.show?.('login');
    return;
  }
  try {
    for (const old of document.querySelectorAll(`[id="${SETTINGS_ID}"]`)) old.remove();
    const body = buildDialog({ id: SETTINGS_ID, title: 'Account Settings', level: SETTINGS_LEVEL, onClose: closeAccountSettingsModal });
    const profile = section(body, 'User Profile');
    row(profile, 'Email', user.email || 'Loading...');
    row(profile, 'Name', settingsName(user) || 'Loading...');
    row(profile, 'Member Since', user.created_at ? new Date(user.created_at).toLocaleDateString() : 'Loading...');
    profile.append(button('Edit Name', 'account-btn', () => window.editProfile()));

    const security = section(body, 'Security');
    const provider = passwordProvider(manager());
    if (provider) {
      const managed = button(`Logged in with ${provider}`, 'account-btn account-btn-disabled');
      managed.title = `Password managed by ${provider}`;
      managed.setAttribute('aria-disabled', 'true');
      security.append(managed, el('div', 'account-note', `Logged in with ${provider}`));
    } else {
      security.append(button('Change Password', 'account-btn', () => window.changePassword()));
    }
  } catch (error) {
    window.alert(`Unable to load account settings: ${error?.message ?? error}`);
  }
}

/** Removes the change-password dialog. */
export function closeChangePasswordModal() {
  for (const node of document.querySelectorAll(`[id="${PASSWORD_ID}"]`)) node.remove();
}

/** Opens the change-password dialog in place of the account settings. */
export async function changePassword() {
  const auth = manager();
  if (auth?.isFacebookLogin?.()) {
    window.alert('Your password is managed by Facebook. To change your password, please do so through your Facebook account settings.');
    return;
  }
  if (auth?.isXLogin?.()) {
    window.alert('Your password is managed by X. To change your password, please do so through your X account settings.');
    return;
  }
  const user = currentUser();
  if (!user?.email) {
    window.alert('Unable to send reset email. Please refresh and try again.');
    return;
  }
  closeAccountSettingsModal();
  closeChangePasswordModal();
  const body = buildDialog({ id: PASSWORD_ID, title: 'Change Password', level: INNER_LEVEL, corners: true, onClose: closeChangePasswordModal });
  const reset = section(body, 'Password Reset');
  reset.append(el('p', 'account-text', "For security reasons, we'll send a password reset link to your email address."));
  row(reset, 'Email', user.email, 'account-email');
  const status = el('div', 'account-status');
  status.id = 'passwordChangeStatus';
  status.style.display = 'none';
  reset.append(status);
  const actions = el('div', 'account-actions');
  const send = button('Send Reset Email', 'account-btn', () => window.sendPasswordReset());
  send.id = 'sendResetBtn';
  actions.append(send, button('Cancel', 'account-btn account-btn-cancel', closeChangePasswordModal));
  reset.append(actions);
}

/** Asks the auth service to e-mail the signed-in user a reset link; reports in the dialog. */
export async function sendPasswordReset() {
  const email = currentUser()?.email;
  if (!email) {
    window.alert('Unable to send reset email. Please refresh and try again.');
    return;
  }
  const status = document.getElementById('passwordChangeStatus');
  const send = document.getElementById('sendResetBtn');
  if (status) {
    status.style.display = 'none';
    status.replaceChildren();
    status.classList.remove('success', 'error');
  }
  if (send) {
    send.disabled = true;
    send.textContent = 'Sending Email...';
  }
  try {
    await manager().resetPassword(email);
    if (status) {
      status.classList.add('success');
      status.append(el('strong', '', '✅ Password Reset Email Sent!'),
        el('div', '', 'Check your email and click the password reset link to set your new password.'));
      status.style.display = 'block';
    }
    if (send) send.textContent = 'Email Sent!';
    setTimeout(closeChangePasswordModal, SENT_CLOSE_MS);
  } catch (error) {
    if (status) {
      status.classList.add('error');
      status.textContent = `Failed to send reset email: ${error?.message ?? error}`;
      status.style.display = 'block';
    }
    if (send) {
      send.disabled = false;
      send.textContent = 'Send Reset Email';
    }
  }
}

/** Removes the edit-name dialog; the account settings come back when none is open. */
export function closeEditProfileModal() {
  for (const node of document.querySelectorAll(`[id="${EDIT_ID}"]`)) node.remove();
  if (!openDialog(SETTINGS_ID)) {
    setTimeout(() => { if (!openDialog(SETTINGS_ID)) window.showAccountSettings(); }, REOPEN_AFTER_EDIT_MS);
  }
}

/** Opens the edit-name dialog above the account settings. */
export function editProfile() {
  const auth = manager();
  if (auth?.isFacebookLogin?.()) {
    window.alert('Your profile is managed by Facebook. To update your information, please do so through your Facebook account settings.');
    return;
  }
  if (auth?.isXLogin?.()) {
    window.alert('Your profile is managed by X. To update your information, please do so through your X account settings.');
    return;
  }
  const user = currentUser();
  if (!user) {
    window.alert('Unable to load user information. Please refresh the page.');
    return;
  }
  for (const node of document.querySelectorAll(`[id="${EDIT_ID}"]`)) node.remove();
  const body = buildDialog({ id: EDIT_ID, title: 'Edit Name', level: INNER_LEVEL, corners: true, onClose: closeEditProfileModal });
  const form = el('form', 'account-form');
  const label = el('label', 'account-label', 'Full Name');
  label.htmlFor = 'profileFullName';
  const input = el('input', 'account-input');
  input.id = 'profileFullName';
  input.type = 'text';
  input.placeholder = 'Enter your full name';
  input.value = user.profile?.full_name ?? '';
  const actions = el('div', 'account-actions');
  const save = el('button', 'account-btn', 'Save');
  save.type = 'submit';
  actions.append(save, button('Cancel', 'account-btn account-btn-cancel', closeEditProfileModal));
  form.append(label, input, actions);
  form.addEventListener('submit', (event) => window.saveProfile(event));
  body.append(form);
  input.focus();
}

/** Saves the entered name at the service, then shows the settings again with it. */
export async function saveProfile(event) {
  event?.preventDefault?.();
  const input = document.getElementById('profileFullName');
  const name = (input?.value ?? '').trim();
  if (!name) {
    window.alert('Please enter your name');
    return;
  }
  const save = openDialog(EDIT_ID)?.querySelector('button[type="submit"]');
  if (save) {
    save.disabled = true;
    save.textContent = 'Saving...';
  }
  try {
    await manager().updateProfile({ full_name: name });
    for (const node of document.querySelectorAll(`[id="${EDIT_ID}"]`)) node.remove();
    window.updateUserDropdown?.();
    window.alert('Name updated successfully!');
    closeAccountSettingsModal();
    setTimeout(() => window.showAccountSettings(), REOPEN_AFTER_SAVE_MS);
  } catch (error) {
    window.alert(`Failed to update name: ${error?.message ?? error}`);
    if (save) {
      save.disabled = false;
      save.textContent = 'Save';
    }
  }
}

// One Escape listener: the innermost open dialog closes first.
document.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape') return;
  if (openDialog(EDIT_ID)) closeEditProfileModal();
  else if (openDialog(PASSWORD_ID)) closeChangePasswordModal();
  else if (openDialog(SETTINGS_ID)) closeModal(SETTINGS_ID);
});

Object.assign(window, {
  showAccountSettings, closeModal, closeAccountSettingsModal, changePassword, closeChangePasswordModal,
  sendPasswordReset, editProfile, closeEditProfileModal, saveProfile,
});
