// The one-time notice on narrow windows that the desktop browser serves the product best.

const NARROW_MAX_PX = 768;
let shown = false;

/** Removes the notice from the page. */
export function dismissMobileNotice() {
  document.getElementById('mobileNoticeOverlay')?.remove();
}

function buildNotice() {
  const overlay = document.createElement('div');
  overlay.id = 'mobileNoticeOverlay';
  overlay.className = 'mobile-notice-overlay show';
  const box = document.createElement('div');
  box.className = 'mobile-notice-box';
  const parts = [['mobile-notice-icon', '💻'], ['mobile-notice-title', 'Quick Note'],
    ['mobile-notice-text', 'For the best Quillorbit experience, we recommend using a desktop browser.']];
  for (const [className, text] of parts) {
    const el = document.createElement('div');
    el.className = className;
    el.textContent = text;
    box.append(el);
  }
  const button = document.createElement('button');
  button.className = 'mobile-notice-btn';
  button.textContent = 'Got It';
  button.addEventListener('click', () => window.dismissMobileNotice());
  box.append(button);
  overlay.append(box);
  // Only a click on the dark backdrop itself dismisses, not one inside the box.
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay) window.dismissMobileNotice();
  });
  return overlay;
}

/** Shows the notice once per page load, on a window at most 768 px wide outside the mobile shell. */
export function maybeShowMobileNotice() {
  if (shown || window.innerWidth > NARROW_MAX_PX || document.body.classList.contains('is-capacitor-app')) return;
  shown = true;
  window.mobileNoticeShown = true;
  window.dismissMobileNotice = dismissMobileNotice;
  document.body.append(buildNotice());
}
