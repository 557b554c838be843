// The stand-alone offline page: back to the application when asked, when the browser is
// online again, and at once when it already is.
import { getConfig } from '../api/config.js';

export const RETRY_DELAY_MS = 500;
const CONNECTING_LABEL = 'Connecting...';

/** The application's address: the configured site, else this page's origin. */
const appAddress = () => `${(getConfig().siteUrl || window.location.origin).replace(/\/+$/, '')}/`;

/** Shows the attempt on the button, then goes to the application after a short pause. */
export function retryConnection() {
  const button = document.querySelector('.retry-btn');
  if (button) {
    button.textContent = CONNECTING_LABEL;
    button.classList.add('loading');
  }
  setTimeout(() => window.location.assign(appAddress()), RETRY_DELAY_MS);
}

window.retryConnection = retryConnection;
window.addEventListener('online', retryConnection);
if (navigator.onLine) retryConnection();
