// The view switch the sign-in code falls back on when the shell's `showQuillorbitApp` is
// not there: the landing hidden, the application section shown, the page itself not scrolling.

/** True while the marketing landing is in the page and not hidden by an inline style. */
export function landingShown() {
  const landing = document.getElementById('landingPage');
  return !!landing && landing.style.display !== 'none';
}

/** Swaps the landing for the application section; false when either element is missing. */
export function revealAppSection() {
  const landing = document.getElementById('landingPage');
  const appSection = document.getElementById('quillorbitApp');
  if (!landing || !appSection) return false;
  landing.style.display = 'none';
  appSection.style.display = 'flex';
  document.body.style.height = '100vh';
  document.body.style.overflow = 'hidden';
  return true;
}
