// Dialog steps that the start-up code and the auth events ask for before the sign-in
// dialog may be ready: each waits, looks for the ready dialog, and retries by its rule.

const FIRST_LOOK_MS = 500;
const LOOK_MS = 500;
const MESSAGE_RETRY_MS = 1000;

/**
 * Calls the dialog's `showPasswordResetForm` once it is ready: first 500 ms from now, then
 * every 500 ms for `looks` more looks; after the last one `onGiveUp` runs.
 */
export function openResetFormWhenReady(looks, onGiveUp) {
  let left = looks;
  const look = () => {
    const ui = window.authUI;
    if (ui?.isReady && typeof ui.showPasswordResetForm === 'function') ui.showPasswordResetForm();
    else if (left-- > 0) setTimeout(look, LOOK_MS);
    else onGiveUp();
  };
  setTimeout(look, FIRST_LOOK_MS);
}

/**
 * 500 ms from now opens the dialog in "login" with `text` as its error (`kind` "error") or
 * success; a dialog not ready then gets one more try 1000 ms later if it exists by then.
 */
export function showLoginMessageSoon(kind, text) {
  const show = (ui) => {
    ui.show('login');
    if (kind === 'error') ui.showError(text);
    else ui.showSuccess(text);
  };
  setTimeout(() => {
    if (window.authUI?.isReady) return show(window.authUI);
    setTimeout(() => { if (window.authUI) show(window.authUI); }, MESSAGE_RETRY_MS);
  }, FIRST_LOOK_MS);
}
