// The sign-in dialog and the auth manager against the stand-in's auth service: registration,
// its refusals, sign-in and a kept session, service errors shown as text, password reset.
import { createUser, openAuthDialog, sentMail, signedInPage, signIn, tableRows, TEST_PASSWORD, waitForAuth } from './support/auth.mjs';
import { expect, test } from './support/standin.mjs';

const messageBox = (page) => page.locator('#authError');
const messageLines = (page) => page.locator('#authError > *');
const submitButton = (page) => page.locator('#authSubmitBtn');

async function openDialog(page, mode) {
  await page.goto('/');
  await waitForAuth(page);
  await openAuthDialog(page, mode);
}

async function fillRegistration(page, { fullName = 'Ada Lovelace', email = 'ada@example.com', password = 'analytical-engine', confirm = password } = {}) {
  await page.fill('#fullName', fullName);
  await page.fill('#email', email);
  await page.fill('#password', password);
  await page.fill('#confirmPassword', confirm);
}

const authRequests = async (standin, path) => (await standin.requests('auth')).filter((r) => r.path === path && r.method !== 'OPTIONS');

test('registration sends the account, shows the steps, and offers sign-in 8000 ms later', async ({ page, standin }) => {
  await page.clock.install();
  await openDialog(page, 'register');
  await expect(page.locator('#authTitle')).toHaveText('Create Your Account');
  await expect(page.locator('#termsFooter')).toBeVisible();
  // Markup in an address is legal for the checks; it must come back as plain text.
  const email = '<b>ada</b>@example.com';
  await fillRegistration(page, { fullName: ' Ada  Lovelace ', email });
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  await submitButton(page).click();

  await expect(messageLines(page)).toHaveText([
    '✅ Account Created Successfully!',
    `1. Check your email (${email}) for a confirmation link`,
    '2. Click the confirmation link in your email',
    "3. You'll be redirected back here to log in",
    "Note: Check your spam folder if you don't see the email within a few minutes",
  ]);
  await expect(messageBox(page).locator('b')).toHaveCount(0);
  await expect(submitButton(page)).toHaveText('Create Account');

  const [signup] = await authRequests(standin, '/auth/v1/signup');
  expect(signup.query.redirect_to).toBe(`${standin.addresses.webOrigin}/`);
  expect(signup.body).toMatchObject({
    email, password: '[redacted]',
    data: { full_name: ' Ada  Lovelace ', terms_accepted: true },
  });
  expect(Date.parse(signup.body.data.terms_accepted_at)).not.toBeNaN();
  expect((await sentMail(email)).map((m) => m.type)).toEqual(['signup']);

  await page.clock.runFor(7999);
  await expect(page.locator('#authTitle')).toHaveText('Create Your Account');
  await page.clock.runFor(1);
  await expect(page.locator('#authTitle')).toHaveText('Sign In to Quillorbit');
  await expect(page.locator('#email')).toHaveValue(email);
  await expect(page.locator('#password')).toHaveValue('');
  await expect(messageLines(page)).toHaveText([
    '✅ Account Created! Check Your Email',
    `We sent a confirmation link to: ${email}`,
    'Click the link in your email, then return here to log in',
    "Check your spam folder if you don't see the email",
  ]);
  await expect(messageBox(page).locator('strong')).toHaveText(email);
});

test('registration refusals keep the fields; only the service\'s own was sent, and it stores nothing', async ({ page, standin }) => {
  await openDialog(page, 'register');
  // The dialog's own checks, one of the manager's (the validator's table is in auth-rules),
  // then the service's: U+0000 fits no database text.
  const nulName = 'Ada\u0000Lovelace';
  const cases = [
    [{ password: 'seven77' }, 'Password must be at least 8 characters long'],
    [{ confirm: 'another-password' }, 'Passwords do not match'],
    [{ confirm: '' }, 'Please confirm your password'],
    [{ fullName: '' }, 'Please enter your full name'],
    [{ email: '' }, 'Please fill in all required fields'],
    [{ fullName: '   ' }, 'Name must be at least 2 characters long'],
    [{ fullName: nulName }, 'Database error saving new user'],
  ];
  for (const [fields, message] of cases) {
    await fillRegistration(page, fields);
    await submitButton(page).click();
    await expect(messageBox(page), message).toHaveText(message);
    expect(await page.evaluate(() => {
      const button = document.getElementById('authSubmitBtn');
      return [document.getElementById('authError').className, button.textContent, button.disabled, document.getElementById('fullName').value];
    })).toEqual(['auth-message error', 'Create Account', false, fields.fullName ?? 'Ada Lovelace']);
  }
  expect((await authRequests(standin, '/auth/v1/signup')).map((r) => r.body.data.full_name)).toEqual([nulName]);
  expect([await tableRows('user_profiles'), await sentMail()]).toEqual([[], []]);

  await page.fill('#password', 'abc');
  await expect(page.locator('#passwordHint')).toBeVisible();
  await page.fill('#password', 'abcdefgh');
  await expect(page.locator('#passwordHint')).toBeHidden();
  await page.click('#authModalClose');
  await page.evaluate(() => window.authUI.show('register'));
  await expect(messageBox(page)).toBeHidden();
  await expect(page.locator('#fullName')).toHaveValue('');
});

test('sign-in through the dialog shows the application, and a reload keeps the session', async ({ page, standin }) => {
  const user = await createUser({ fullName: 'Grace Hopper' });
  const consoleLines = [];
  page.on('console', (message) => consoleLines.push(message.text()));
  await page.goto('/');
  await signIn(page, user, { via: 'dialog' });
  await expect(page.locator('#authModal')).toBeHidden();
  await expect(page.locator('#quillorbitApp')).toBeVisible();
  expect(await page.evaluate(() => window.authManager.currentUser.profile.full_name)).toBe('Grace Hopper');

  await page.reload();
  await page.waitForFunction(() => window.authManager?.isLoggedIn && window.authManager.currentUser.profile);
  expect(await page.evaluate(() => window.authManager.currentUser.email)).toBe(user.email);
  expect(await authRequests(standin, '/auth/v1/token')).toHaveLength(1);

  const session = await page.evaluate(() => window.authManager.supabase.auth.getSession());
  const tokens = [session.data.session.access_token, session.data.session.refresh_token];
  expect(consoleLines.filter((line) => tokens.some((t) => line.includes(t)))).toEqual([]);
});

test('a failed sign-in shows the service\'s own text, as text', async ({ page }) => {
  const user = await createUser();
  await openDialog(page, 'login');
  const cases = [
    ['the service\'s refusal', null, 'Invalid login credentials'],
    ['a text with markup', '<img src=x onerror="window.__pwned=1">Account <b>locked</b>', '<img src=x onerror="window.__pwned=1">Account <b>locked</b>'],
  ];
  for (const [what, steeredText, shown] of cases) {
    if (steeredText) {
      await page.route('**/auth/v1/token?grant_type=password', (route) => route.fulfill({
        status: 400,
        headers: { 'access-control-allow-origin': new URL(page.url()).origin, 'content-type': 'application/json' },
        body: JSON.stringify({ code: 'user_banned', message: steeredText }),
      }));
    }
    await page.fill('#email', user.email);
    await page.fill('#password', 'not-the-password');
    await submitButton(page).click();
    await expect(messageBox(page), what).toHaveText(shown);
    await expect(submitButton(page)).toHaveText('Sign In');
    await expect(page.locator('#password'), 'fields stay').toHaveValue('not-the-password');
  }
  await expect(messageBox(page).locator('img, b')).toHaveCount(0);
  expect(await page.evaluate(() => window.__pwned)).toBeUndefined();
  expect(await page.evaluate(() => window.authManager.isLoggedIn)).toBe(false);
});

test('forgot password: asks for the address, sends the link, and the link sets a new password', async ({ page, standin }) => {
  const user = await createUser();
  await page.clock.install();
  await openDialog(page, 'login');
  await page.click('#forgotPasswordLink');
  await expect(messageBox(page)).toHaveText('Please enter your email address first');
  expect(await authRequests(standin, '/auth/v1/recover')).toEqual([]);

  await page.fill('#email', user.email);
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  await page.click('#forgotPasswordLink');
  await expect(messageBox(page)).toHaveText('Password reset email sent! Check your inbox and follow the instructions.');
  await expect(submitButton(page)).toBeDisabled();
  await page.clock.runFor(3000);
  await expect(submitButton(page)).toHaveText('Sign In');
  await expect(submitButton(page)).toBeEnabled();
  const [recover] = await authRequests(standin, '/auth/v1/recover');
  expect([recover.body.email, recover.query.redirect_to]).toEqual([user.email, standin.addresses.webOrigin]);
  expect(await page.evaluate(() => [localStorage.pendingPasswordReset, localStorage.passwordResetEmail])).toEqual(['true', user.email]);

  const [mail] = await sentMail(user.email);
  expect(mail.type).toBe('recovery');
  await page.clock.resume();
  await page.goto(mail.link);
  await waitForAuth(page);
  await expect(page.locator('#authTitle')).toHaveText('Set Your New Password');
  await expect(page.locator('#emailGroup')).toBeHidden();
  await expect(page.locator('#authSwitchBtn')).toBeHidden();
  expect(page.url()).not.toContain('access_token');

  await page.fill('#password', 'a-brand-new-password');
  await page.fill('#confirmPassword', 'a-brand-new-password');
  await submitButton(page).click();
  await expect(messageBox(page)).toHaveText('✅ Password updated successfully! Logging you in...');
  await expect(page.locator('#authModal')).toBeHidden();
  expect(await page.evaluate(() => [localStorage.pendingPasswordReset, localStorage.passwordResetEmail])).toEqual([undefined, undefined]);

  await page.evaluate(() => window.authManager.logout());
  const oldPassword = await page.evaluate(({ email, password }) => window.authManager.login(email, password).then(() => 'signed in', (e) => e.message), { email: user.email, password: TEST_PASSWORD });
  expect(oldPassword).toBe('Invalid login credentials');
  await page.evaluate(({ email }) => window.authManager.login(email, 'a-brand-new-password'), user);
  expect(await page.evaluate(() => window.authManager.isLoggedIn)).toBe(true);
});

test('social sign-in comes back signed in with the address cleaned', async ({ page }) => {
  const cases = [
    ['#googleLoginBtn', 'google', 'google.user@standin.test'],
    ['#xLoginBtn', 'twitter', 'twitter.user@standin.test'],
  ];
  for (const [button, provider, email] of cases) {
    await openDialog(page, 'login');
    await page.click(button);
    await page.waitForFunction((address) => window.authManager?.currentUser?.email === address, email);
    expect(await page.evaluate(() => window.authManager.currentUser.app_metadata.provider)).toBe(provider);
    await expect(page.locator('#quillorbitApp')).toBeVisible();
    expect(page.url()).not.toMatch(/access_token|provider_token/);
    await page.evaluate(() => window.authManager.logout());
  }
  expect((await tableRows('user_profiles')).map((p) => p.full_name).sort()).toEqual(['Google User', 'Twitter User']);
});

test('run history: the rows a run writes, owned by the signed-in user', async ({ page, standin }) => {
  const user = await signedInPage(page);
  const recorded = await page.evaluate(async () => {
    const durations = [12.5, 0.01, 0, -3, undefined, '42', Number.NaN];
    const ids = [];
    for (const duration of durations) ids.push(await window.authManager.recordQuillation('song.wav', undefined, duration));
    return ids;
  });
  let rows = await tableRows('quillations');
  expect(rows.map((r) => r.id)).toEqual(recorded);
  expect(rows.map((r) => r.audio_duration_seconds)).toEqual([12.5, 0.01, null, null, null, null, null]);
  expect(rows.every((r) => r.user_id === user.id && r.file_size_bytes === 0 && r.processing_status === 'completed')).toBe(true);

  const [first] = recorded;
  const stems = { vocals: 'https://cdn.example/vocals.wav', drumless: 'blob:http://127.0.0.1/1234' };
  expect(await page.evaluate(([id, urls]) => window.authManager.updateQuillationStatus(id, 'completed', urls), [first, stems])).toBe(true);
  const completedAt = (await tableRows('quillations'))[0].processing_completed_at;
  expect(await page.evaluate((id) => window.authManager.updateQuillationStatus(id, 'failed'), first)).toBe(true);
  rows = await tableRows('quillations');
  expect(rows[0]).toMatchObject({ processing_status: 'failed', processing_completed_at: completedAt, output_urls: { vocals: stems.vocals } });

  await page.route((url) => url.pathname === '/rest/v1/quillations', (route) => route.fulfill({
    status: 400,
    headers: { 'access-control-allow-origin': standin.addresses.webOrigin, 'content-type': 'application/json' },
    body: JSON.stringify({ code: '23514', message: 'check constraint violated' }),
  }));
  expect(await page.evaluate((id) => window.authManager.updateQuillationStatus(id, 'completed'), first)).toBe(false);
  await page.unroute((url) => url.pathname === '/rest/v1/quillations');

  await page.evaluate(() => window.authManager.logout());
  await page.waitForFunction(() => !window.authManager.isLoggedIn);
  const before = (await standin.requests('auth')).length;
  expect(await page.evaluate(() => window.authManager.recordQuillation('x.wav', 1).catch((e) => e.message))).toBe('Not authenticated');
  expect((await standin.requests('auth')).length).toBe(before);
  expect(await tableRows('quillations')).toHaveLength(recorded.length);
});

test('profile: a new name is written to the row and loaded back', async ({ page }) => {
  await page.goto('/');
  await waitForAuth(page);
  expect(await page.evaluate(() => window.authManager.updateProfile({ full_name: 'X' }).catch((e) => e.message))).toBe('No authenticated user');
  const user = await signedInPage(page);
  const answer = await page.evaluate(() => window.authManager.updateProfile({ full_name: 'Katherine <i>Johnson</i>' }));
  expect(answer).toMatchObject({ success: true, data: { id: user.id, full_name: 'Katherine <i>Johnson</i>' } });
  expect(await page.evaluate(() => window.authManager.currentUser.profile.full_name)).toBe('Katherine <i>Johnson</i>');
  const [row] = (await tableRows('user_profiles')).filter((r) => r.id === user.id);
  expect(Date.parse(row.updated_at)).toBeGreaterThan(Date.parse(row.created_at));
});

test('profile: two auth events with their own copies of the user leave the current one with its profile', async ({ page }) => {
  await signedInPage(page, { user: await createUser({ fullName: 'Grace Hopper' }) });
  // The second event's profile answer comes late, so the first event ends while the second's copy is current.
  let profileAsks = 0;
  await page.route('**/rest/v1/user_profiles*', async (route) => {
    profileAsks += 1;
    if (profileAsks === 2) await new Promise((resolve) => setTimeout(resolve, 1000));
    await route.continue();
  });
  const seen = await page.evaluate(async () => {
    const manager = window.authManager;
    const { session } = (await manager.supabase.auth.getSession()).data;
    manager.currentUser = null;
    const first = manager.handleAuthStateChange('SIGNED_IN', structuredClone(session));
    const second = manager.handleAuthStateChange('TOKEN_REFRESHED', structuredClone(session));
    await first;
    const afterFirst = manager.currentUser.profile?.full_name;
    await second;
    return [afterFirst, manager.currentUser.profile?.full_name];
  });
  expect(seen).toEqual(['Grace Hopper', 'Grace Hopper']);
});

test('a sign-in in another tab loads this tab\'s profile with the session its event carries', async ({ page }) => {
  const user = await createUser({ fullName: 'Tab Two' });
  await page.goto('/');
  await waitForAuth(page);
  // This tab cannot read the stored session yet when the other tab's event arrives.
  await page.evaluate(() => {
    const read = Storage.prototype.getItem;
    window.hideStoredSession = true;
    Storage.prototype.getItem = function getItem(key) {
      return window.hideStoredSession && key.endsWith('-auth-token') ? null : read.call(this, key);
    };
  });
  const bearers = [];
  page.on('request', (request) => {
    if (request.url().includes('/rest/v1/user_profiles')) bearers.push(request.headers().authorization);
  });
  const other = await page.context().newPage();
  await signedInPage(other, { user });
  await page.waitForFunction((name) => window.authManager.currentUser?.profile?.full_name === name, user.fullName);
  const userToken = await other.evaluate(async () => (await window.authManager.supabase.auth.getSession()).data.session.access_token);
  expect(bearers.length).toBeGreaterThan(0);
  expect(bearers.every((bearer) => bearer === `Bearer ${userToken}`), 'profile requests sent with the user\'s token').toBe(true);
  await expect(page.locator('#quillorbitApp')).toBeVisible();
  await page.evaluate(() => { window.hideStoredSession = false; });
  await other.close();
});
