// What the sign-in code reads of the view: whether the marketing landing is still shown.
// Showing the application is the shell's `showQuillorbitApp`, for every way in.

/** True while the marketing landing is in the page and not hidden by an inline style. */
export function landingShown() {
  const landing = document.getElementById('landingPage');
  return !!landing && landing.style.display !== 'none';
}
