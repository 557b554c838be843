// The two places the access cases run: PostgreSQL with db/schema.sql (statements as the
// service's REST layer makes them, under the caller's role and JWT claims) and the stand-in
// (the REST requests the client library sends, with the caller's token).
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { ACTORS, resolved } from './accessCases.mjs';
import { ANON_KEY, postJson, request } from '../standin/testkit.mjs';

const REPO_ROOT = path.resolve(import.meta.dirname, '..', '..');
export const SCHEMA_FILE = path.join(REPO_ROOT, 'db', 'schema.sql');
export const PLATFORM_FILE = path.join(import.meta.dirname, 'platform.sql');

const ident = (name) => {
  if (!/^[a-z_]+$/.test(name)) throw new Error(`not a plain name: ${name}`);
  return `"${name}"`;
};
const text = (value) => `'${String(value).replaceAll("'", "''")}'`;
const json = (value) => {
  const body = JSON.stringify(value);
  if (body.includes('$j$')) throw new Error('value holds the quote mark');
  return `$j$${body}$j$`;
};
const PASSWORD = 'access-case password';

function orderBy(order) {
  if (!order) return '';
  const [column, direction] = order.split('.');
  return ` order by ${ident(column)} ${direction === 'desc' ? 'desc' : 'asc'}`;
}

/** The SQL of one step, answering a JSON array of rows (none for a plain insert). */
export function stepSql(step, context) {
  const table = `public.${ident(step.table)}`;
  const filter = Object.entries(resolved(step.where, context) ?? {});
  const where = filter.length ? ` where ${filter.map(([c, v]) => `${ident(c)} = ${text(v)}`).join(' and ')}` : '';
  const values = resolved(step.values, context);
  const rowsOf = (statement) => `with x as (${statement} returning *) select coalesce(json_agg(x), '[]') from x;`;
  switch (step.op) {
    case 'select':
      return `select coalesce(json_agg(x), '[]') from (select * from ${table}${where}${orderBy(step.order)}) x;`;
    case 'insert': {
      const columns = [...new Set(values.flatMap((v) => Object.keys(v)))].map(ident).join(', ');
      const statement = `insert into ${table} (${columns}) select ${columns} from json_populate_recordset(null::${table}, ${json(values)})`;
      return step.returning ? rowsOf(statement) : `${statement};`;
    }
    case 'update': {
      const columns = Object.keys(values).map(ident).join(', ');
      return rowsOf(`update ${table} set (${columns}) = (select ${columns} from json_populate_record(null::${table}, ${json(values)}))${where}`);
    }
    default:
      throw new Error(`unknown operation ${step.op}`);
  }
}

/**
 * The steps on a cluster with the schema loaded, through one connection (`close()` ends it):
 * users made as the service would, claims per caller.
 */
export async function postgresBackend(cluster) {
  const context = { users: {}, saved: {} };
  const claims = {};
  const inserts = [];
  for (const [name, actor] of Object.entries(ACTORS)) {
    const id = randomUUID();
    context.users[name] = id;
    const appMetadata = { provider: 'email', providers: ['email'], ...(actor.operator ? { role: 'operator' } : {}) };
    const userMetadata = { full_name: actor.fullName, ...(actor.claimsOperator ? { role: 'operator' } : {}) };
    claims[name] = { sub: id, role: 'authenticated', email: actor.email, app_metadata: appMetadata, user_metadata: userMetadata };
    inserts.push(`(${text(id)}, ${text(actor.email)}, ${json(userMetadata)}, ${json(appMetadata)})`);
  }
  const session = cluster.session();
  const made = await session.run(`insert into auth.users (id, email, raw_user_meta_data, raw_app_meta_data) values ${inserts.join(', ')};`);
  if (!made.ok) throw new Error(`users not made: ${made.message}`);
  return {
    context,
    close: () => session.close(),
    async run(step) {
      const role = step.as ? 'authenticated' : 'anon';
      const answer = await session.run(`begin;
set local "request.jwt.claims" to ${text(JSON.stringify(step.as ? claims[step.as] : { role: 'anon' }))};
set local role ${role};
${stepSql(step, context)}
commit;`);
      if (!answer.ok) return { code: answer.code };
      if (step.op === 'insert' && !step.returning) return { count: resolved(step.values, context).length, rows: [] };
      return { rows: JSON.parse(answer.out) };
    },
  };
}

/** Loads the service's platform and the schema into a fresh cluster. */
export async function loadSchema(cluster) {
  for (const file of [PLATFORM_FILE, SCHEMA_FILE]) {
    const loaded = await cluster.psql(readFileSync(file, 'utf8'));
    if (!loaded.ok) throw new Error(`${path.basename(file)}: ${loaded.code} ${loaded.message}`);
  }
}

/** The steps on a stand-in (startTestStandin): accounts made and signed in through its services. */
export async function standinBackend(standin) {
  const { authUrl, webOrigin } = standin.addresses;
  const context = { users: {}, saved: {} };
  const tokens = {};
  const call = (method, target, { token, body, headers = {} } = {}) => request(authUrl, method, target, {
    headers: { apikey: ANON_KEY, authorization: `Bearer ${token ?? ANON_KEY}`, 'content-type': 'application/json', ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  for (const [name, actor] of Object.entries(ACTORS)) {
    if (actor.claimsOperator) {
      await call('POST', '/auth/v1/signup', { body: { email: actor.email, password: PASSWORD, data: { full_name: actor.fullName, role: 'operator' } } });
      await postJson(webOrigin, '/__control/auth/confirm', { email: actor.email });
    } else {
      await postJson(webOrigin, '/__control/auth/users', { email: actor.email, password: PASSWORD, fullName: actor.fullName, operator: actor.operator === true });
    }
    const session = await call('POST', '/auth/v1/token?grant_type=password', { body: { email: actor.email, password: PASSWORD } });
    if (session.status !== 200) throw new Error(`${name} cannot sign in: ${session.text}`);
    tokens[name] = session.json.access_token;
    context.users[name] = session.json.user.id;
  }
  return {
    context,
    async run(step) {
      const query = new URLSearchParams({ select: '*' });
      for (const [column, value] of Object.entries(resolved(step.where, context) ?? {})) query.set(column, `eq.${value}`);
      if (step.order) query.set('order', step.order);
      const token = step.as ? tokens[step.as] : undefined;
      const representation = step.op === 'update' || step.returning;
      const headers = { prefer: `return=${representation ? 'representation' : 'minimal'}` };
      const method = { select: 'GET', insert: 'POST', update: 'PATCH' }[step.op];
      const res = await call(method, `/rest/v1/${step.table}?${query}`, { token, headers, body: resolved(step.values, context) });
      if (res.status >= 400) {
        if (res.json?.code === '42501' && res.status !== (step.as ? 403 : 401)) throw new Error(`42501 answered ${res.status}`);
        return { code: res.json?.code ?? `HTTP ${res.status}` };
      }
      if (step.op === 'insert' && !step.returning) return { count: resolved(step.values, context).length, rows: [] };
      return { rows: res.json };
    },
  };
}
