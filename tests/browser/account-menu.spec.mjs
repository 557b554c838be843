// The account menu and settings: how a user is named, signing out back to a first visit,
// the settings per sign-in provider, the dialogs' Escape order, saving a name at the service,
// the reset e-mail, and names that look like markup staying text.
import { createUser, sentMail, signedInPage, tableRows } from './support/auth.mjs';
import { openApp } from './support/page.mjs';
import { expect, test } from './support/standin.mjs';

// A locale and zone where a wrong month or language would show.
test.use({ locale: 'de-DE', timezoneId: 'Pacific/Auckland' });

/** Accepts every message box and keeps its text. */
function messageBoxes(page) {
  const texts = [];
  page.on('dialog', (dialog) => {
    texts.push(dialog.message());
    dialog.accept();
  });
  return texts;
}

test('the menu names the user by profile, account, address or "User", and the month of joining in US English', async ({ page }) => {
  await page.goto('/');
  const cases = [
    [{ email: 'a@x.io', profile: { full_name: 'Profile Name' }, user_metadata: { full_name: 'Meta Name' } }, 'Profile Name'],
    [{ email: 'a@x.io', profile: { full_name: '' }, user_metadata: { full_name: 'Meta Name' } }, 'Meta Name'],
    [{ email: 'jane.doe_x@example.com', profile: null, user_metadata: {} }, 'Jane Doe X'],
    [{ email: 'mary-ann.o_neil@example.com' }, 'Mary-ann O Neil'],
    [{ email: '' }, 'User'],
    [{}, 'User'],
  ];
  const since = [
    [{ created_at: '2025-01-15T12:00:00Z' }, 'January 2025'],
    [{ profile: { created_at: '2024-11-03T12:00:00Z' } }, 'November 2024'],
    [{ created_at: '2025-06-10T12:00:00Z', profile: { created_at: '2020-01-01T00:00:00Z' } }, 'June 2025'],
    [{}, null],
  ];
  const got = await page.evaluate(async ({ cases, since }) => {
    const { displayName, memberSinceText } = await import('/src/auth/userDisplay.js');
    return { names: cases.map(([user]) => displayName(user)), since: since.map(([user]) => memberSinceText(user)) };
  }, { cases, since });
  expect(got.names).toEqual(cases.map(([, name]) => name));
  expect(got.since).toEqual(since.map(([, text]) => text));

  // The same through the menu: signed out it says "Loading..."; with a user it fills its lines.
  await openApp(page);
  await page.evaluate(() => { window.authManager.currentUser = null; });
  await page.click('#userDropdownBtn');
  await expect(page.locator('#userDropdown')).toBeVisible();
  await expect(page.locator('#userEmail')).toHaveText('Loading...');
  await page.mouse.click(10, 400);
  await expect(page.locator('#userDropdown')).toBeHidden();
  await page.evaluate(() => {
    window.authManager.currentUser = { email: 'jane.doe_x@example.com', created_at: '2025-01-01T00:30:00Z', user_metadata: {} };
  });
  await page.click('#userDropdownBtn');
  await expect(page.locator('#userName')).toHaveText('Jane Doe X');
  await expect(page.locator('#userEmail')).toHaveText('jane.doe_x@example.com');
  await expect(page.locator('#memberSince')).toHaveText('January 2025');
  await page.click('#userDropdownBtn');
  await expect(page.locator('#userDropdown')).toBeHidden();
});

test('signing out empties both storages, resets the application and shows the landing, also after a reload', async ({ page }) => {
  test.slow(); // two page loads and a sign-in
  await signedInPage(page);
  await page.evaluate(() => {
    window.showQuillorbitApp();
    sessionStorage.setItem('quillorbit_pending_job', JSON.stringify({ jobId: 'j1', statusUrl: 'x', apiKey: 'k' }));
    localStorage.setItem('pendingPasswordReset', 'true');
    // What a previous run leaves in the application: its stems and their list.
    window.app.stems = { vocals: 'http://127.0.0.9/stems/j1/vocals.wav' };
    window.app.currentQuillationId = 'run-1';
    document.getElementById('stemsList').innerHTML = '<div class="stem-item">vocals</div>';
    document.getElementById('stemsContainer').classList.add('active');
  });
  expect(await page.evaluate(() => localStorage.length)).toBeGreaterThan(1);

  await page.click('#userDropdownBtn');
  await page.click('#logoutBtn');
  await expect(page.locator('#landingPage')).toBeVisible();
  expect(await page.evaluate(() => ({
    local: localStorage.length,
    session: sessionStorage.length,
    loggedIn: window.authManager.isLoggedIn,
    user: window.authManager.currentUser,
    stems: window.app.stems,
    run: window.app.currentQuillationId,
    list: document.getElementById('stemsList').children.length,
    stemsScreen: document.getElementById('stemsContainer').classList.contains('active'),
    appSection: document.getElementById('quillorbitApp').style.display,
    appShown: document.body.classList.contains('app-shown'),
    bodyStyle: [document.body.style.height, document.body.style.overflow],
    landing: document.getElementById('landingPage').className,
    menu: document.getElementById('userDropdown').style.display,
  }))).toEqual({
    local: 0, session: 0, loggedIn: false, user: null, stems: {}, run: null, list: 0, stemsScreen: false,
    appSection: 'none', appShown: false, bodyStyle: ['', ''], landing: 'landing-page visible', menu: 'none',
  });

  await page.reload();
  await expect(page.locator('#loadingScreen')).toBeHidden();
  await expect(page.locator('#landingPage')).toBeVisible();
  await expect(page.locator('#quillorbitApp')).toBeHidden();
  expect(await page.evaluate(() => window.authManager.isLoggedIn)).toBe(false);
});

test('account settings per sign-in provider; a provider-managed password or profile gets its message box', async ({ page }) => {
  const boxes = messageBoxes(page);
  await openApp(page);
  const cases = [
    { provider: 'email', button: 'Change Password', managed: null },
    { provider: 'google', button: 'Logged in with Google', managed: 'Google' },
    { provider: 'facebook', button: 'Logged in with Facebook', managed: 'Facebook' },
    { provider: 'twitter', button: 'Logged in with X', managed: 'X' },
  ];
  for (const { provider, button, managed } of cases) {
    await test.step(provider, async () => {
      await page.evaluate((p) => {
        window.authManager.currentUser = {
          id: 'u1', email: 'jane.doe_x@example.com', created_at: '2025-01-15T12:00:00Z',
          app_metadata: { provider: p, providers: [p] }, user_metadata: {}, profile: null,
        };
      }, provider);
      await page.evaluate(() => window.showAccountSettings());
      const dialog = page.locator('#accountSettingsModal');
      await expect(dialog.locator('.account-modal-title')).toHaveText('Account Settings');
      await expect(dialog.locator('.account-row')).toHaveText([/^Email\s*jane\.doe_x@example\.com$/, /^Name\s*jane\.doe_x$/, /^Member Since/]);
      const security = dialog.locator('.account-section').nth(1);
      await expect(security.locator('button')).toHaveText(button);
      if (managed) {
        await expect(security.locator('button')).toHaveAttribute('title', `Password managed by ${managed}`);
        await expect(security.locator('button')).toHaveAttribute('aria-disabled', 'true');
        await expect(security.locator('.account-note')).toHaveText(button);
      }
      await page.keyboard.press('Escape');
      await expect(dialog).toHaveCount(0);
    });
  }
  // A Facebook or X user who reaches the password or name dialogs another way gets a message box.
  boxes.length = 0;
  for (const provider of ['facebook', 'twitter']) {
    await page.evaluate((p) => { window.authManager.currentUser.app_metadata = { provider: p, providers: [p] }; }, provider);
    await page.evaluate(() => { window.changePassword(); window.editProfile(); });
  }
  expect(boxes).toEqual([
    'Your password is managed by Facebook. To change your password, please do so through your Facebook account settings.',
    'Your profile is managed by Facebook. To update your information, please do so through your Facebook account settings.',
    'Your password is managed by X. To change your password, please do so through your X account settings.',
    'Your profile is managed by X. To update your information, please do so through your X account settings.',
  ]);
  await expect(page.locator('#changePasswordModal, #editProfileModal')).toHaveCount(0);
  // Without a user: the settings ask to sign in and open the sign-in dialog.
  boxes.length = 0;
  await page.evaluate(() => { window.authManager.currentUser = null; });
  await page.evaluate(() => window.showAccountSettings());
  expect(boxes).toEqual(['Please log in to view account settings.']);
  await expect(page.locator('#authModal')).toBeVisible();
});

test('a saved name reaches the service and the menu as text; Escape closes the innermost dialog first', async ({ page }) => {
  test.slow();
  const boxes = messageBoxes(page);
  const user = await signedInPage(page, { user: await createUser({ fullName: 'Before Name' }) });
  await page.evaluate(() => window.showQuillorbitApp());

  // Escape order and Cancel: the edit dialog lies above the settings, which stay open.
  await page.click('#userDropdownBtn');
  await page.click('#accountSettingsBtn');
  await page.locator('#accountSettingsModal button', { hasText: 'Edit Name' }).click();
  await expect(page.locator('#profileFullName')).toHaveValue('Before Name');
  await page.keyboard.press('Escape');
  await expect(page.locator('#editProfileModal')).toHaveCount(0);
  await expect(page.locator('#accountSettingsModal')).toBeVisible();
  await page.locator('#accountSettingsModal button', { hasText: 'Edit Name' }).click();
  await page.locator('#editProfileModal button', { hasText: 'Cancel' }).click();
  await expect(page.locator('#accountSettingsModal')).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(page.locator('#accountSettingsModal')).toHaveCount(0);
  // Closing the edit dialog with no settings open brings them back.
  await page.evaluate(() => window.editProfile());
  await page.keyboard.press('Escape');
  await expect(page.locator('#accountSettingsModal')).toHaveCount(1);

  // Only spaces: refused with a message box, nothing sent.
  await page.locator('#accountSettingsModal button', { hasText: 'Edit Name' }).click();
  await page.fill('#profileFullName', '   ');
  await page.locator('#editProfileModal button', { hasText: 'Save' }).click();
  await expect.poll(() => boxes.at(-1)).toBe('Please enter your name');
  expect((await tableRows('user_profiles')).find((r) => r.id === user.id).full_name).toBe('Before Name');

  const markup = `<img src=x onerror="window.pwned=1"> & 'Ann' "<b>Lee</b>"`;
  await page.fill('#profileFullName', `  ${markup}  `);
  await page.locator('#editProfileModal button', { hasText: 'Save' }).click();
  await expect.poll(() => boxes.at(-1)).toBe('Name updated successfully!');
  expect((await tableRows('user_profiles')).find((r) => r.id === user.id).full_name).toBe(markup);
  // One settings dialog, reopened with the new name, shown literally.
  await expect(page.locator('#accountSettingsModal .account-row').nth(1)).toHaveText(`Name${markup}`);
  await expect(page.locator('#accountSettingsModal')).toHaveCount(1);
  await expect(page.locator('#editProfileModal')).toHaveCount(0);
  await page.keyboard.press('Escape');
  await page.click('#userDropdownBtn');
  await expect(page.locator('#userName')).toHaveText(markup);
  expect(await page.evaluate(() => ({
    pwned: window.pwned, injected: document.querySelectorAll('#userDropdown img, #userDropdown b, .account-modal img').length,
  }))).toEqual({ pwned: undefined, injected: 0 });
});

test('change password sends the reset e-mail through the service and reports a failure in the dialog', async ({ page }) => {
  test.slow();
  const user = await signedInPage(page);
  await page.evaluate(() => window.showQuillorbitApp());
  await page.evaluate(() => window.showAccountSettings());
  await page.locator('#accountSettingsModal button', { hasText: 'Change Password' }).click();
  await expect(page.locator('#accountSettingsModal')).toHaveCount(0);
  const dialog = page.locator('#changePasswordModal');
  await expect(dialog.locator('.account-email')).toHaveText(user.email);
  await expect(page.locator('#passwordChangeStatus')).toBeHidden();

  await page.click('#sendResetBtn');
  await expect(page.locator('#passwordChangeStatus')).toHaveText(
    '✅ Password Reset Email Sent!Check your email and click the password reset link to set your new password.');
  await expect(page.locator('#sendResetBtn')).toHaveText('Email Sent!');
  await expect(page.locator('#sendResetBtn')).toBeDisabled();
  const mail = await sentMail(user.email);
  expect(mail.map((m) => m.type)).toEqual(['recovery']);
  await expect(dialog).toHaveCount(0);

  // A refusal: the reason in red, the button ready again.
  await page.evaluate(() => {
    window.authManager.resetPassword = async () => { throw new Error('Email rate limit exceeded'); };
    window.changePassword();
  });
  await page.click('#sendResetBtn');
  await expect(page.locator('#passwordChangeStatus')).toHaveText('Failed to send reset email: Email rate limit exceeded');
  await expect(page.locator('#passwordChangeStatus')).toHaveClass(/error/);
  await expect(page.locator('#sendResetBtn')).toBeEnabled();
  await expect(page.locator('#sendResetBtn')).toHaveText('Send Reset Email');
});
