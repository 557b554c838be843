// The auth and database service at the HTTP level: rows guarded by owner, answers that
// never tell whether an address has an account, signed tokens and their sessions, e-mail
// links and social redirects, the PostgREST forms the page uses, and the gateway's checks.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { verifyJwt } from './auth/jwt.mjs';
import { ANON_KEY, AUTH_JWT_SECRET, postJson, request, startTestStandin } from './testkit.mjs';

let s;
let authHost;
before(async () => {
  s = await startTestStandin();
  authHost = s.addresses.authUrl;
});
after(() => s.stop());
beforeEach(() => postJson(s.addresses.webOrigin, '/__control/reset', {}));

const PASSWORD = 'correct horse 42';

/** One request to the auth service with the public key; `token` signs in as a user. */
function call(method, path, { body, token, headers = {} } = {}) {
  const all = { apikey: ANON_KEY, authorization: `Bearer ${token ?? ANON_KEY}`, ...headers };
  if (body !== undefined) all['content-type'] = 'application/json';
  return request(authHost, method, path, { headers: all, body: body === undefined ? undefined : JSON.stringify(body) });
}

async function control(method, path, body) {
  const res = body === undefined ? await request(s.addresses.webOrigin, method, `/__control/auth/${path}`)
    : await postJson(s.addresses.webOrigin, `/__control/auth/${path}`, body);
  assert.equal(res.status, 200, res.text);
  return res.json;
}

/** A confirmed user and its session. */
async function signedInUser(email) {
  const user = await control('POST', 'users', { email, password: PASSWORD, fullName: email.split('@')[0] });
  const res = await call('POST', '/auth/v1/token?grant_type=password', { body: { email, password: PASSWORD } });
  assert.equal(res.status, 200, res.text);
  return { id: user.id, token: res.json.access_token, session: res.json };
}

const SINGLE = { accept: 'application/vnd.pgrst.object+json', prefer: 'return=representation' };

describe('rows are guarded by owner', () => {
  test('a user reads and writes only its own profile and runs; signed out nothing changes', async () => {
    const alice = await signedInUser('alice@example.com');
    const bob = await signedInUser('bob@example.com');
    const bobRun = await call('POST', '/rest/v1/quillations?select=*', {
      token: bob.token, headers: SINGLE, body: { user_id: bob.id, filename: 'bob.wav', processing_status: 'completed' },
    });
    assert.equal(bobRun.status, 201, bobRun.text);
    const runId = bobRun.json.id;

    const cases = [
      { what: 'own profile read', as: bob, method: 'GET', path: `/rest/v1/user_profiles?select=*&id=eq.${bob.id}`, status: 200, rows: 1 },
      { what: "another's profile read", as: alice, method: 'GET', path: `/rest/v1/user_profiles?select=*&id=eq.${bob.id}`, status: 200, rows: 0 },
      { what: "another's profile as one row", as: alice, method: 'GET', path: `/rest/v1/user_profiles?select=*&id=eq.${bob.id}`, headers: SINGLE, status: 406 },
      { what: 'signed-out profile read', as: null, method: 'GET', path: `/rest/v1/user_profiles?select=*&id=eq.${bob.id}`, status: 200, rows: 0 },
      { what: "another's profile update", as: alice, method: 'PATCH', path: `/rest/v1/user_profiles?id=eq.${bob.id}`, body: { full_name: 'Mallory' }, status: 204 },
      { what: "another's profile update, representation", as: alice, method: 'PATCH', path: `/rest/v1/user_profiles?id=eq.${bob.id}&select=*`, headers: SINGLE, body: { full_name: 'Mallory' }, status: 406 },
      { what: 'signed-out profile update', as: null, method: 'PATCH', path: `/rest/v1/user_profiles?id=eq.${bob.id}`, body: { full_name: 'Mallory' }, status: 204 },
      { what: 'profile moved to another id', as: bob, method: 'PATCH', path: `/rest/v1/user_profiles?id=eq.${bob.id}`, body: { id: alice.id }, status: 403 },
      { what: 'profile inserted by a user', as: alice, method: 'POST', path: '/rest/v1/user_profiles', body: { id: alice.id, full_name: 'Second' }, status: 403 },
      { what: "another's run read", as: alice, method: 'GET', path: `/rest/v1/quillations?select=*&id=eq.${runId}`, status: 200, rows: 0 },
      { what: "another's run update", as: alice, method: 'PATCH', path: `/rest/v1/quillations?id=eq.${runId}`, body: { processing_status: 'failed' }, status: 204 },
      { what: 'signed-out run update', as: null, method: 'PATCH', path: `/rest/v1/quillations?id=eq.${runId}`, body: { processing_status: 'failed' }, status: 204 },
      { what: 'own run handed to another', as: bob, method: 'PATCH', path: `/rest/v1/quillations?id=eq.${runId}`, body: { user_id: alice.id }, status: 403 },
      { what: 'run inserted for another', as: alice, method: 'POST', path: '/rest/v1/quillations', body: { user_id: bob.id, filename: 'x.wav' }, status: 403 },
      { what: 'signed-out run insert', as: null, method: 'POST', path: '/rest/v1/quillations', body: { user_id: bob.id, filename: 'x.wav' }, status: 401 },
      { what: 'run insert without owner', as: alice, method: 'POST', path: '/rest/v1/quillations', body: { filename: 'x.wav' }, status: 403 },
    ];
    for (const c of cases) {
      const res = await call(c.method, c.path, { token: c.as?.token, headers: c.headers, body: c.body });
      assert.equal(res.status, c.status, `${c.what}: ${res.text}`);
      if (c.rows !== undefined) assert.equal(res.json.length, c.rows, c.what);
      if (res.status === 403 || res.status === 401) assert.equal(res.json.code, '42501', c.what);
    }

    const rows = await control('GET', 'rows?table=quillations');
    assert.deepEqual(rows.map((r) => [r.user_id, r.filename, r.processing_status]), [[bob.id, 'bob.wav', 'completed']]);
    const profiles = await control('GET', 'rows?table=user_profiles');
    assert.deepEqual(profiles.map((r) => r.full_name).sort(), ['alice', 'bob']);
  });

  test('the forms the page sends: one row back from an insert and from an update', async () => {
    const alice = await signedInUser('alice@example.com');
    const insert = await call('POST', '/rest/v1/quillations?select=*', {
      token: alice.token, headers: SINGLE,
      body: { user_id: alice.id, filename: 'a.wav', file_size_bytes: 1234, processing_status: 'completed', processing_completed_at: '2026-01-01T00:00:00.000Z' },
    });
    assert.equal(insert.status, 201);
    assert.match(insert.headers['content-type'], /^application\/vnd\.pgrst\.object\+json/);
    assert.match(insert.json.id, /^[0-9a-f-]{36}$/);
    assert.equal(insert.json.audio_duration_seconds, null);

    const update = await call('PATCH', `/rest/v1/quillations?id=eq.${insert.json.id}`, {
      token: alice.token, body: { processing_status: 'completed', output_urls: { vocals: 'https://cdn/v.wav' } },
    });
    assert.deepEqual([update.status, update.text], [204, '']);
    const profile = await call('PATCH', `/rest/v1/user_profiles?id=eq.${alice.id}&select=*`, {
      token: alice.token, headers: SINGLE, body: { full_name: 'Alice B', updated_at: '2026-01-02T00:00:00.000Z' },
    });
    assert.deepEqual([profile.status, profile.json.full_name, profile.json.id], [200, 'Alice B', alice.id]);
    const read = await call('GET', `/rest/v1/quillations?select=filename,output_urls&id=eq.${insert.json.id}`, { token: alice.token });
    assert.deepEqual(read.json, [{ filename: 'a.wav', output_urls: { vocals: 'https://cdn/v.wav' } }]);
  });

  test('malformed database requests are refused with the database error', async () => {
    const alice = await signedInUser('alice@example.com');
    const cases = [
      ['GET', '/rest/v1/nope?select=*', undefined, 404, 'PGRST205'],
      ['GET', '/rest/v1/quillations?id=neq.1', undefined, 400, 'PGRST100'],
      ['GET', '/rest/v1/quillations?nope=eq.1', undefined, 400, '42703'],
      ['POST', '/rest/v1/quillations', { user_id: alice.id, filename: 'a', nope: 1 }, 400, 'PGRST204'],
      ['POST', '/rest/v1/quillations', { user_id: alice.id, filename: 'a', file_size_bytes: 'big' }, 400, '22P02'],
      ['PATCH', `/rest/v1/quillations?id=eq.${alice.id}`, [], 400, 'PGRST102'],
      ['DELETE', `/rest/v1/quillations?id=eq.${alice.id}`, undefined, 405, 'PGRST117'],
      ['GET', '/rest/v1/%E0%A4%A?select=*', undefined, 404, 'PGRST205'],
      ['GET', '/rest/v1/quill%ations', undefined, 404, 'PGRST205'],
      ['POST', '/rest/v1/quillations', [0, 1].map(() => ({ id: alice.id, user_id: alice.id, filename: 'twin.wav' })), 409, '23505'],
    ];
    for (const [method, path, body, status, code] of cases) {
      const res = await call(method, path, { token: alice.token, body });
      assert.deepEqual([res.status, res.json?.code], [status, code], `${method} ${path}`);
    }
    assert.deepEqual(await control('GET', 'rows?table=quillations'), [], 'a refused insert stores nothing');
    // The whole answer of the database's refusal, as the service words it: U+0000 in a contact message.
    const nul = await call('POST', '/rest/v1/contact_submissions', {
      body: { name: 'Sen\u0000der', email: 'a@b.io', subject: 'support', message: 'hello' },
    });
    assert.deepEqual([nul.status, nul.json], [400,
      { code: '22P05', details: '\\u0000 cannot be converted to text.', hint: null, message: 'unsupported Unicode escape sequence' }]);
    assert.deepEqual(await control('GET', 'rows?table=contact_submissions'), []);
    const expired = await call('GET', '/rest/v1/quillations', { token: 'a.b.c' });
    assert.deepEqual([expired.status, expired.json.code], [401, 'PGRST301']);
  });
});

describe('accounts', () => {
  test('sign-up: unconfirmed until its link is used; a known address answers like a new one', async () => {
    const first = await call('POST', '/auth/v1/signup?redirect_to=' + encodeURIComponent(`${s.addresses.webOrigin}/`), {
      body: { email: 'Carol@Example.com', password: PASSWORD, data: { full_name: 'Carol' } },
    });
    assert.equal(first.status, 200, first.text);
    assert.equal(first.json.email, 'carol@example.com');
    assert.equal(first.json.email_confirmed_at, undefined);
    assert.equal(first.json.user_metadata.full_name, 'Carol');

    const again = await call('POST', '/auth/v1/signup', { body: { email: 'carol@example.com', password: 'other password', data: { full_name: 'Eve' } } });
    assert.equal(again.status, 200);
    assert.deepEqual(Object.keys(again.json).sort(), Object.keys(first.json).sort());
    assert.notEqual(again.json.id, first.json.id);
    assert.equal(again.json.identities.length, first.json.identities.length);

    const refused = await call('POST', '/auth/v1/token?grant_type=password', { body: { email: 'carol@example.com', password: PASSWORD } });
    assert.equal(refused.status, 400, 'not confirmed yet');

    const [mail] = await control('GET', 'mail?to=carol@example.com');
    assert.equal(mail.type, 'signup');
    const link = new URL(mail.link);
    const verified = await request(authHost, 'GET', link.pathname + link.search);
    assert.equal(verified.status, 303);
    const back = new URL(verified.headers.location);
    assert.equal(`${back.origin}${back.pathname}`, `${s.addresses.webOrigin}/`);
    const fragment = new URLSearchParams(back.hash.slice(1));
    assert.equal(fragment.get('type'), 'signup');
    assert.equal(verifyJwt(fragment.get('access_token'), AUTH_JWT_SECRET).email, 'carol@example.com');

    const reused = await request(authHost, 'GET', link.pathname + link.search);
    assert.match(reused.headers.location, /#error=access_denied&error_code=otp_expired/);

    const signedIn = await call('POST', '/auth/v1/token?grant_type=password', { body: { email: 'carol@example.com', password: PASSWORD } });
    assert.equal(signedIn.status, 200, 'the first password stays');
    const profiles = await control('GET', 'rows?table=user_profiles');
    assert.deepEqual(profiles.map((p) => [p.id, p.full_name]), [[first.json.id, 'Carol']]);
  });

  test('sign-up data holding U+0000 is the database\'s refusal: a server error, and nothing stored or sent', async () => {
    const cases = [
      ['in the name', { full_name: 'Ca\u0000rol' }],
      ['in a key, deeper down', { full_name: 'Carol', prefs: { 'th\u0000eme': 'dark' } }],
    ];
    for (const [what, data] of cases) {
      const res = await call('POST', '/auth/v1/signup', { body: { email: 'carol@example.com', password: PASSWORD, data } });
      assert.deepEqual([res.status, res.json], [500, { code: 'unexpected_failure', message: 'Database error saving new user' }], what);
    }
    assert.deepEqual(await control('GET', 'rows?table=user_profiles'), []);
    assert.deepEqual(await control('GET', 'mail'), []);
    // The address stays free: the same sign-up without the character makes the account.
    const clean = await call('POST', '/auth/v1/signup', { body: { email: 'carol@example.com', password: PASSWORD, data: { full_name: 'Carol' } } });
    assert.equal(clean.status, 200, clean.text);
    assert.deepEqual((await control('GET', 'rows?table=user_profiles')).map((p) => [p.id, p.full_name]), [[clean.json.id, 'Carol']]);
  });

  test('sign-in failures and recovery never tell whether an address has an account', async () => {
    await control('POST', 'users', { email: 'dave@example.com', password: PASSWORD });
    await control('POST', 'users', { email: 'fresh@example.com', password: PASSWORD, confirmed: false });
    const failures = [
      { email: 'dave@example.com', password: 'wrong password' },
      { email: 'nobody@example.com', password: PASSWORD },
      { email: 'fresh@example.com', password: PASSWORD },
      { email: 'dave@example.com' },
    ];
    for (const body of failures) {
      const res = await call('POST', '/auth/v1/token?grant_type=password', { body });
      assert.deepEqual([res.status, res.json], [400, { code: 'invalid_credentials', message: 'Invalid login credentials' }], JSON.stringify(body));
    }
    for (const email of ['dave@example.com', 'nobody@example.com']) {
      const res = await call('POST', `/auth/v1/recover?redirect_to=${encodeURIComponent(s.addresses.webOrigin)}`, { body: { email } });
      assert.deepEqual([res.status, res.json], [200, {}], email);
    }
    const mails = await control('GET', 'mail');
    assert.deepEqual(mails.map((m) => [m.to, m.type]), [['dave@example.com', 'recovery']]);

    const logged = (await request(s.addresses.webOrigin, 'GET', '/__control/requests?service=auth')).json;
    assert.ok(logged.length > 0);
    assert.ok(!JSON.stringify(logged).includes(PASSWORD), 'no password in the request log');
  });

  test('tokens are signed, expire, refresh by rotation and end with sign-out', async () => {
    const erin = await signedInUser('erin@example.com');
    const claims = verifyJwt(erin.token, AUTH_JWT_SECRET);
    assert.deepEqual([claims.sub, claims.role], [erin.id, 'authenticated']);
    assert.ok(claims.exp > Date.now() / 1000 + 3000);
    assert.equal(verifyJwt(erin.token, 'another secret'), null);
    assert.equal(verifyJwt(erin.token, AUTH_JWT_SECRET, claims.exp), null, 'expired');

    const me = await call('GET', '/auth/v1/user', { token: erin.token });
    assert.deepEqual([me.status, me.json.id, me.json.app_metadata.provider], [200, erin.id, 'email']);
    const forged = `${erin.token.slice(0, -4)}AAAA`;
    assert.equal((await call('GET', '/auth/v1/user', { token: forged })).status, 403);
    assert.equal((await call('GET', '/auth/v1/user')).status, 403, 'the public key is no user');

    const refreshed = await call('POST', '/auth/v1/token?grant_type=refresh_token', { body: { refresh_token: erin.session.refresh_token } });
    assert.equal(refreshed.status, 200);
    assert.notEqual(refreshed.json.refresh_token, erin.session.refresh_token);
    const bogus = await call('POST', '/auth/v1/token?grant_type=refresh_token', { body: { refresh_token: 'nope' } });
    assert.deepEqual([bogus.status, bogus.json.code], [400, 'refresh_token_not_found']);

    const newPassword = await call('PUT', '/auth/v1/user', { token: erin.token, body: { password: 'a new password' } });
    assert.equal(newPassword.status, 200);
    assert.equal((await call('PUT', '/auth/v1/user', { token: erin.token, body: { password: 'short' } })).json.code, 'weak_password');

    assert.equal((await call('POST', '/auth/v1/logout?scope=global', { token: erin.token })).status, 204);
    const after = await call('GET', '/auth/v1/user', { token: erin.token });
    assert.deepEqual([after.status, after.json.code], [403, 'session_not_found']);
    assert.equal((await call('GET', '/rest/v1/quillations', { token: erin.token })).status, 401);
    assert.equal((await call('POST', '/auth/v1/token?grant_type=refresh_token', { body: { refresh_token: refreshed.json.refresh_token } })).status, 400);
  });

  test('social sign-in and e-mail links redirect only to the page or the desktop scheme', async () => {
    const cases = [
      [`${s.addresses.webOrigin}/`, `${s.addresses.webOrigin}/`],
      ['quillorbit://auth-callback', 'quillorbit://auth-callback'],
      ['https://evil.example/steal', `${s.addresses.webOrigin}/`],
      ['not an address', `${s.addresses.webOrigin}/`],
    ];
    for (const [requested, expected] of cases) {
      const res = await request(authHost, 'GET', `/auth/v1/authorize?provider=google&redirect_to=${encodeURIComponent(requested)}`);
      assert.equal(res.status, 302, requested);
      const [where, fragment] = res.headers.location.split('#');
      assert.equal(where, expected, requested);
      const params = new URLSearchParams(fragment);
      assert.ok(params.get('provider_token'));
      const user = await call('GET', '/auth/v1/user', { token: params.get('access_token') });
      assert.deepEqual([user.json.email, user.json.app_metadata.provider], ['google.user@standin.test', 'google']);
    }
    const unknown = await request(authHost, 'GET', '/auth/v1/authorize?provider=myspace');
    assert.equal(unknown.status, 400);
  });

  test('social sign-in takes over an unconfirmed address without what its registrant chose', async () => {
    const email = 'facebook.user@standin.test';
    const signup = await call('POST', '/auth/v1/signup', { body: { email, password: PASSWORD, data: { full_name: 'Registrant' } } });
    assert.equal(signup.status, 200, signup.text);
    const [link] = await control('GET', `mail?to=${email}`);

    const social = await request(authHost, 'GET', '/auth/v1/authorize?provider=facebook');
    const token = new URLSearchParams(social.headers.location.split('#')[1]).get('access_token');
    const me = (await call('GET', '/auth/v1/user', { token })).json;
    assert.deepEqual([me.id, me.user_metadata.full_name, me.app_metadata.providers], [signup.json.id, 'Facebook User', ['facebook']]);

    const byPassword = await call('POST', '/auth/v1/token?grant_type=password', { body: { email, password: PASSWORD } });
    assert.equal(byPassword.status, 400, "the registrant's password no longer signs in");
    const url = new URL(link.link);
    const byLink = await request(authHost, 'GET', url.pathname + url.search);
    assert.match(byLink.headers.location, /#error=access_denied/, "the registrant's link no longer signs in");

    await control('POST', 'users', { email: 'google.user@standin.test', password: PASSWORD });
    await request(authHost, 'GET', '/auth/v1/authorize?provider=google');
    const confirmed = await call('POST', '/auth/v1/token?grant_type=password', { body: { email: 'google.user@standin.test', password: PASSWORD } });
    assert.deepEqual([confirmed.status, confirmed.json.user.app_metadata.providers], [200, ['email', 'google']], 'a confirmed account is linked');
  });
});

describe('gateway', () => {
  test('the public key is required except on browser navigations', async () => {
    const none = await request(authHost, 'GET', '/rest/v1/quillations');
    assert.deepEqual([none.status, none.json.message], [401, 'No API key found in request']);
    const wrong = await request(authHost, 'POST', '/auth/v1/signup', { headers: { apikey: 'abc' } });
    assert.deepEqual([wrong.status, wrong.json.message], [401, 'Invalid API key']);
    const byQuery = await request(authHost, 'GET', `/rest/v1/quillations?apikey=${ANON_KEY}`);
    assert.equal(byQuery.status, 200);
    assert.equal((await request(authHost, 'GET', '/auth/v1/verify?token=x&type=signup')).status, 303);
  });

  test('CORS: the page origin and the headers the client library sends', async () => {
    const origin = s.addresses.webOrigin;
    const preflight = (headers) => request(authHost, 'OPTIONS', '/rest/v1/quillations', {
      headers: { 'access-control-request-method': 'PATCH', ...headers },
    });
    const ok = await preflight({ origin, 'access-control-request-headers': 'apikey,authorization,content-type,prefer,x-client-info,content-profile,x-supabase-api-version' });
    assert.equal(ok.status, 204);
    assert.equal(ok.headers['access-control-allow-origin'], origin);
    assert.equal((await preflight({ origin: 'http://evil.example', 'access-control-request-headers': 'apikey' })).status, 403);
    const failed = await request(authHost, 'POST', '/auth/v1/token?grant_type=password', {
      headers: { origin, apikey: ANON_KEY, 'content-type': 'application/json' }, body: '{}',
    });
    assert.equal(failed.headers['access-control-allow-origin'], origin, 'errors carry CORS too');
    assert.match(failed.headers['access-control-expose-headers'], /X-Supabase-Api-Version/);
  });
});
