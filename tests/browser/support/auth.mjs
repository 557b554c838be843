// Accounts for browser tests: make a confirmed user through the stand-in's control
// interface and sign a page in, through the real dialog or the real `authManager`.
//
//   import { test, expect } from './support/standin.mjs';
//   import { signedInPage } from './support/auth.mjs';
//   test('...', async ({ page }) => {
//     const user = await signedInPage(page);   // opens '/', signs in, resolves with the user
//   });
import { addresses, control, expect } from './standin.mjs';

export const TEST_PASSWORD = 'quill-test-password';
let made = 0;

/**
 * Makes an account: {email, password, fullName, confirmed = true, operator = false}, each with
 * a default (an operator may read contact messages). Resolves with {id, email, password, fullName}.
 */
export async function createUser({ email, password = TEST_PASSWORD, fullName = 'Test User', confirmed = true, operator = false } = {}) {
  made += 1;
  const address = email ?? `user${Date.now()}-${made}@example.com`;
  const user = await control('POST', 'auth/users', { email: address, password, fullName, confirmed, operator });
  return { id: user.id, email: user.email, password, fullName };
}

/** Confirms an address as its confirmation link would. */
export const confirmUser = (email) => control('POST', 'auth/confirm', { email });

/** The e-mails the auth service "sent", oldest first (optionally to one address): {to, type, link, sentAt}. */
export const sentMail = (to) => control('GET', `auth/mail${to ? `?to=${encodeURIComponent(to)}` : ''}`);

/** Rows of a table as the service holds them ("quillations", "user_profiles" or "contact_submissions"). */
export const tableRows = (table) => control('GET', `auth/rows?table=${encodeURIComponent(table)}`);

/** Waits until the page's auth objects are up (the dialog ready, the manager with its client). */
export async function waitForAuth(page) {
  await page.waitForFunction(() => window.authUI?.isReady && window.authManager?.supabase);
}

/**
 * Opens the sign-in dialog in `mode` and waits for its own focus step: typing before the
 * dialog has moved the focus to the address field would land in whichever field then has it.
 */
export async function openAuthDialog(page, mode) {
  await page.evaluate((m) => window.authUI.show(m), mode);
  await expect(page.locator('#email')).toBeFocused();
}

/**
 * Signs `page` (already on the application page) in as `user`, through the dialog
 * (`via: 'dialog'`) or the manager's `login` (default); resolves once the user and its
 * profile are loaded.
 */
export async function signIn(page, user, { via = 'manager' } = {}) {
  await waitForAuth(page);
  if (via === 'dialog') {
    await openAuthDialog(page, 'login');
    await page.fill('#email', user.email);
    await page.fill('#password', user.password);
    await page.click('#authSubmitBtn');
  } else {
    await page.evaluate(({ email, password }) => window.authManager.login(email, password), user);
  }
  await page.waitForFunction((email) => window.authManager.isLoggedIn
    && window.authManager.currentUser?.email === email && window.authManager.currentUser.profile, user.email);
}

/** Opens the application page and signs a new (or the given) user in; resolves with the user. */
export async function signedInPage(page, { user, via } = {}) {
  const account = user ?? await createUser();
  if (page.url() === 'about:blank') await page.goto('/');
  await signIn(page, account, { via });
  return account;
}

/**
 * Where the auth service's social sign-in sends the browser back: `redirectTo` with a new
 * session's tokens and a `provider_token` in the fragment (the stand-in plays the provider).
 */
export async function socialReturn(provider, redirectTo) {
  const url = new URL('/auth/v1/authorize', addresses.authUrl);
  url.search = new URLSearchParams({ provider, redirect_to: redirectTo }).toString();
  const res = await fetch(url, { redirect: 'manual' });
  return res.headers.get('location');
}

/**
 * Where an e-mail link of the auth service sends the browser back: `type` "signup" makes a new
 * account, "recovery" asks a reset for `user`; the newest such link is followed like a browser.
 */
export async function mailLinkReturn(type, redirectTo, user) {
  const email = user?.email ?? `confirm${Date.now()}@example.com`;
  const path = type === 'signup' ? '/auth/v1/signup' : '/auth/v1/recover';
  const url = new URL(path, addresses.authUrl);
  url.searchParams.set('redirect_to', redirectTo);
  const res = await fetch(url, {
    method: 'POST',
    headers: { apikey: process.env.QUILL_SUPABASE_ANON_KEY ?? '', 'content-type': 'application/json' },
    body: JSON.stringify(type === 'signup' ? { email, password: TEST_PASSWORD, data: {} } : { email }),
  });
  if (!res.ok) throw new Error(`${path}: ${res.status}`);
  const mail = (await sentMail(email)).filter((m) => m.type === type).at(-1);
  return (await fetch(mail.link, { redirect: 'manual' })).headers.get('location');
}

/**
 * Stores contact messages as the public contact form does (public key, no user), in order,
 * each dated by the service; `rows` hold {name, email, subject, message}.
 */
export async function sendContactMessages(rows) {
  const res = await fetch(`${process.env.QUILL_SUPABASE_URL}/rest/v1/contact_submissions`, {
    method: 'POST',
    headers: { apikey: process.env.QUILL_SUPABASE_ANON_KEY, 'content-type': 'application/json', prefer: 'return=minimal' },
    body: JSON.stringify(rows),
  });
  if (res.status !== 201) throw new Error(`contact messages refused: ${res.status} ${await res.text()}`);
}
