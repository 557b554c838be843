// Interim shell: reveals the page once it has loaded and lets the landing open the
// application. The full loading screen, landings and navigation replace this module.

/** Shows the application section in place of the landings. */
export function showQuillorbitApp() {
  const landing = document.getElementById('landingPage');
  const appSection = document.getElementById('quillorbitApp');
  if (!landing || !appSection) {
    console.error('Landing page or quillorbit app element not found');
    return;
  }
  landing.style.display = 'none';
  document.body.classList.add('app-shown');
  appSection.style.display = 'flex';
  document.body.style.height = '100vh';
  document.body.style.overflow = 'hidden';
}

/** Hides the loading screen and shows the landing. */
function revealPage() {
  const screen = document.getElementById('loadingScreen');
  window.scrollTo(0, 0);
  document.body.classList.remove('loading');
  document.getElementById('landingPage')?.classList.add('visible');
  if (!screen) return;
  screen.classList.add('fade-out');
  setTimeout(() => screen.classList.add('hidden'), 500);
}

window.showQuillorbitApp ??= showQuillorbitApp;
window.launchApp ??= async () => window.showQuillorbitApp();

if (document.readyState === 'complete') revealPage();
else window.addEventListener('load', revealPage, { once: true });
