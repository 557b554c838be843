// Control routes of the auth service (test mode only, under /__control/auth/): make and
// confirm accounts, read the e-mails it sent and the rows of its tables.
import { HttpError, parseJsonBody, readBody } from '../lib/http.mjs';
import { AuthError } from './accounts.mjs';
import { SCHEMA } from './tables.mjs';

async function jsonObject(req) {
  const value = parseJsonBody(await readBody(req, 64 * 1024));
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new HttpError(400, 'Request body must be a JSON object');
  return value;
}

/** Routes keyed "METHOD path", each answering the JSON to send. */
export function authControlRoutes(auth) {
  return {
    'POST /__control/auth/users': async (req) => {
      const { email, password, fullName = '', confirmed = true, operator = false } = await jsonObject(req);
      try {
        return await auth.accounts.createUser({ email, password, fullName, confirmed: confirmed !== false, operator: operator === true });
      } catch (error) {
        if (error instanceof AuthError) throw new HttpError(error.status, error.message);
        throw error;
      }
    },
    'POST /__control/auth/confirm': async (req) => ({ confirmed: auth.accounts.confirm((await jsonObject(req)).email) }),
    'GET /__control/auth/mail': async (req, url) => auth.accounts.outbox(url.searchParams.get('to')),
    'GET /__control/auth/rows': async (req, url) => {
      const table = url.searchParams.get('table');
      if (!Object.hasOwn(SCHEMA, table ?? '')) throw new HttpError(400, `table must be one of ${Object.keys(SCHEMA).join(', ')}`);
      return auth.tables.all(table);
    },
  };
}
