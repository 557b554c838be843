// The auth and database service's state: accounts and tables, joined by the service's own
// trigger that makes a profile row for every new account.
import { Accounts } from './accounts.mjs';
import { Tables } from './tables.mjs';

/** Redirects go back to the page's origin or to the desktop program's link scheme only. */
export function redirectPolicy(webOrigin) {
  const site = `${webOrigin}/`;
  return (text) => {
    if (!text) return site;
    try {
      const url = new URL(text);
      return url.origin === webOrigin || url.protocol === 'quillorbit:' ? url.toString() : site;
    } catch {
      return site;
    }
  };
}

/** The service's state for the stand-in at `addresses`, signing with `secret`; `onMail` hears each e-mail. */
export function createAuthState({ secret, addresses, onMail }) {
  if (!secret) throw new Error('the auth service needs a signing secret (QUILL_AUTH_JWT_SECRET)');
  const tables = new Tables();
  const accounts = new Accounts({
    secret,
    issuer: `${addresses.authUrl}/auth/v1`,
    onMail,
    onUserCreated: (user) => tables.put('user_profiles', {
      id: user.id,
      // As the profile trigger does: a text name, cut to the column's 200 characters.
      full_name: typeof user.user_metadata.full_name === 'string' ? [...user.user_metadata.full_name].slice(0, 200).join('') : null,
      created_at: user.created_at,
      updated_at: user.created_at,
    }),
  });
  return {
    secret,
    accounts,
    tables,
    redirectTarget: redirectPolicy(addresses.webOrigin),
    reset() {
      accounts.reset();
      tables.reset();
    },
  };
}
