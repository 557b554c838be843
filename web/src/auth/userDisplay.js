// How the account menu and dialogs name a user and the month of joining. Pure: no DOM.

/** "jane.doe_x@…" → "Jane Doe X": the part before the at sign, "." and "_" as spaces, words capitalised. */
export function nameFromEmail(email) {
  const local = String(email ?? '').split('@')[0];
  if (!local) return '';
  return local.replace(/[._]/g, ' ').split(' ')
    .map((word) => (word ? word[0].toUpperCase() + word.slice(1) : word))
    .join(' ');
}

/** The menu's name: the profile's name, the account's name, one made from the address, or "User". */
export function displayName(user) {
  return user?.profile?.full_name || user?.user_metadata?.full_name || nameFromEmail(user?.email) || 'User';
}

/** "January 2025" for the account's (else the profile's) creation date; null without one. */
export function memberSinceText(user) {
  const created = user?.created_at || user?.profile?.created_at;
  if (!created) return null;
  const date = new Date(created);
  if (Number.isNaN(date.getTime())) return null;
  return date.toLocaleDateString('en-US', { month: 'long', year: 'numeric' });
}

/** The settings dialog's name: the profile's name, else the address's part before the at sign. */
export function settingsName(user) {
  return user?.profile?.full_name || String(user?.email ?? '').split('@')[0] || null;
}

/** "Facebook", "X" or "Google" when that provider manages the user's password; else null. */
export function passwordProvider(manager) {
  if (manager?.isFacebookLogin?.()) return 'Facebook';
  if (manager?.isXLogin?.()) return 'X';
  if (manager?.isGoogleLogin?.()) return 'Google';
  return null;
}
