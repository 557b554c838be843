// The stand-alone pages: their titles, back links and headings, the contact form's sending
// and its failures, the data-deletion link into it, and the offline page's way back.
import { expect, requests, test } from './support/standin.mjs';
import { createUser, signedInPage, tableRows } from './support/auth.mjs';

const PAGES = [
  { path: '/contact.html', title: 'Contact Us - Quillorbit', heading: 'Contact Us' },
  { path: '/privacy.html', title: 'Privacy Policy - Quillorbit', heading: 'Privacy Policy' },
  { path: '/terms.html', title: 'Terms of Service - Quillorbit', heading: 'Terms of Service' },
  { path: '/data-deletion.html', title: 'Data Deletion - Quillorbit', heading: 'Data Deletion Request' },
];
const isLocal = (address) => /^(data|blob):/.test(address) || /^127\.0\.0\.\d+$/.test(new URL(address).hostname);
const SUCCESS = (email) => `Thank you for contacting us! We've received your message and will get back to you at ${email} within 24-48 hours.`;

/** Collects console errors and requests that leave the machine. */
function watch(page) {
  const seen = { errors: [], outside: [] };
  page.on('console', (m) => { if (m.type() === 'error') seen.errors.push(m.text()); });
  page.on('pageerror', (e) => seen.errors.push(e.message));
  page.on('request', (r) => { if (!isLocal(r.url())) seen.outside.push(r.url()); });
  return seen;
}

async function fillContact(page, { name = 'Ada', email = 'ada@example.com', subject = 'support', message = 'Hello there' } = {}) {
  await page.fill('#name', name);
  await page.fill('#email', email);
  await page.selectOption('#subject', subject);
  await page.fill('#message', message);
}

test('each theme page: title, back link, heading, no console error, nothing loaded from outside', async ({ page }) => {
  const seen = watch(page);
  for (const { path, title, heading } of PAGES) {
    await page.goto(path);
    await page.waitForLoadState('networkidle');
    await expect(page, path).toHaveTitle(title);
    await expect(page.locator('a.back-link'), path).toHaveAttribute('href', '/');
    await expect(page.locator('a.back-link'), path).toContainText('Back to Quillorbit');
    await expect(page.locator('.header-section h1'), path).toHaveText(heading);
    expect(await page.evaluate(() => getComputedStyle(document.querySelector('.content-section')).borderRadius), path).toBe('20px');
    expect(seen, path).toEqual({ errors: [], outside: [] });
  }
});

test('the data-deletion button opens the form with its subject and placeholder; an unknown subject selects none', async ({ page }) => {
  await page.goto('/data-deletion.html');
  await page.click('a.contact-button');
  await expect(page).toHaveURL(/\/contact\.html\?subject=data-deletion$/);
  await expect(page.locator('#subject')).toHaveValue('data-deletion');
  await expect(page.locator('#message')).toHaveAttribute('placeholder', /^Please include your registered email address/);

  await page.goto('/contact.html?subject=bribe');
  await expect(page.locator('#subject')).toHaveValue('');
  await expect(page.locator('#message')).toHaveAttribute('placeholder', 'Tell us more about how we can help you...');
  await fillContact(page);
  await page.evaluate(() => { document.getElementById('subject').value = 'bribe'; });
  await page.click('#submitButton');
  expect(await page.evaluate(() => document.getElementById('subject').validity.valid)).toBe(false);
  expect((await requests('auth')).filter((r) => r.method === 'POST')).toEqual([]);
});

test('a sent message: one insert of the five fields, dated by the server, the address shown as text', async ({ page }) => {
  await page.clock.setFixedTime(new Date('2099-01-01T00:00:00.000Z'));
  await page.goto('/contact.html');
  // Read as markup, "&amp" would show as "&".
  const email = 'tom&amp@example.com';
  await fillContact(page, { email, message: '<b>not bold</b>' });
  const before = Date.now();
  await page.click('#submitButton');
  await expect(page.locator('#successAlert')).toHaveClass(/\bshow\b/);
  await expect(page.locator('#successAlert')).toHaveText(SUCCESS(email));
  await expect(page.locator('#errorAlert')).not.toHaveClass(/\bshow\b/);
  await expect(page.locator('#submitButton')).toHaveText('Send Message');
  await expect(page.locator('#submitButton')).toBeEnabled();
  await expect(page.locator('#name')).toHaveValue('');

  const inserts = (await requests('auth')).filter((r) => r.method === 'POST');
  expect(inserts.map((r) => [r.path, r.body])).toEqual([['/rest/v1/contact_submissions', {
    name: 'Ada', email, subject: 'support', message: '<b>not bold</b>', created_at: '2099-01-01T00:00:00.000Z',
  }]]);
  expect(inserts[0].headers.prefer ?? '').not.toMatch(/representation/);
  const [row] = await tableRows('contact_submissions');
  expect(row).toMatchObject({ name: 'Ada', email, message: '<b>not bold</b>', status: 'new' });
  expect(Date.parse(row.created_at)).toBeGreaterThanOrEqual(before - 1000);
  expect(Date.parse(row.created_at)).toBeLessThan(Date.parse('2090-01-01'));
});

test('a refused send shows only the error, keeps the fields and hides the earlier success', async ({ page }) => {
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto('/contact.html');
  await fillContact(page);
  await page.click('#submitButton');
  await expect(page.locator('#successAlert')).toHaveClass(/\bshow\b/);

  // A name over the table's limit (the field's own limit lifted) is refused by the database.
  const longName = 'N'.repeat(201);
  await page.evaluate(() => document.getElementById('name').removeAttribute('maxlength'));
  await fillContact(page, { name: longName, subject: 'feedback', message: 'Second' });
  await page.click('#submitButton');
  await expect(page.locator('#errorAlert')).toHaveClass(/\bshow\b/);
  await expect(page.locator('#errorAlert')).toHaveText('Something went wrong. Please try again later.');
  await expect(page.locator('#successAlert')).not.toHaveClass(/\bshow\b/);
  await expect(page.locator('#name')).toHaveValue(longName);
  await expect(page.locator('#subject')).toHaveValue('feedback');
  await expect(page.locator('#message')).toHaveValue('Second');
  await expect(page.locator('#submitButton')).toBeEnabled();
  expect(errors.some((e) => e.startsWith('Database error:'))).toBe(true);
  expect((await tableRows('contact_submissions')).length).toBe(1);
});

test('a signed-in visitor sends as that user', async ({ page }) => {
  const user = await signedInPage(page, { user: await createUser() });
  await page.goto('/contact.html');
  await fillContact(page, { email: user.email });
  await page.click('#submitButton');
  await expect(page.locator('#successAlert')).toHaveText(SUCCESS(user.email));
  const [insert] = (await requests('auth')).filter((r) => r.path === '/rest/v1/contact_submissions');
  expect(insert.headers.authorization).not.toBe(`Bearer ${process.env.QUILL_SUPABASE_ANON_KEY}`);
  expect((await tableRows('contact_submissions')).map((r) => r.email)).toEqual([user.email]);
});

test('the offline page goes back to the application: at once when online, else when asked', async ({ page }) => {
  await page.goto('/offline.html');
  await page.waitForURL((url) => url.pathname === '/', { waitUntil: 'commit' });

  await page.addInitScript(() => Object.defineProperty(Navigator.prototype, 'onLine', { get: () => false }));
  await page.goto('/offline.html');
  await expect(page).toHaveTitle('Quillorbit - Offline');
  await expect(page.locator('h1')).toHaveText('No Internet Connection');
  await page.waitForTimeout(700);
  await expect(page).toHaveURL(/\/offline\.html$/);
  await page.click('.retry-btn');
  await expect(page.locator('.retry-btn')).toHaveText('Connecting...');
  await expect(page.locator('.retry-btn')).toHaveClass(/\bloading\b/);
  await page.waitForURL((url) => url.pathname === '/', { waitUntil: 'commit' });

  await page.goto('/offline.html');
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await page.waitForURL((url) => url.pathname === '/', { waitUntil: 'commit' });
});
