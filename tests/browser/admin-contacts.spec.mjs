// The contact administration page: an operator lists the messages newest first, reads one
// whole and marks it read; any other account is told it may not read them and sees none.
import { expect, test } from './support/standin.mjs';
import { createUser, sendContactMessages, tableRows } from './support/auth.mjs';
import { RowHeights, rowsInSpan } from '../../web/src/pages/rowWindow.js';

const MESSAGES = [
  { name: 'First Sender', email: 'first@example.com', subject: 'general', message: 'The oldest message' },
  { name: '<img src=x onerror="window.injected=1">', email: 'x?bcc=spy&cc=eve@example.com', subject: 'support', message: `<b>bold?</b> ${'long '.repeat(200)}` },
  { name: 'Last Sender', email: 'last@example.com', subject: 'feedback', message: 'The newest message' },
];

async function signInOnPage(page, user) {
  await page.goto('/admin-contacts.html');
  await page.fill('#email', user.email);
  await page.fill('#password', user.password);
  await page.click('#loginSection button');
}

const cellTexts = (page) => page.locator('.submissions-table tbody tr').evaluateAll((rows) => rows.map(
  (row) => [...row.cells].slice(1, 6).map((cell) => cell.textContent),
));

test('an operator lists messages newest first as text, views one and marks it read', async ({ page }) => {
  await sendContactMessages(MESSAGES);
  const operator = await createUser({ operator: true });
  await signInOnPage(page, operator);
  await expect(page.locator('#loginSection')).toBeHidden();
  await expect(page.locator('.submissions-table tbody tr')).toHaveCount(3);
  expect(await page.locator('.submissions-table th').allTextContents()).toEqual(['Date', 'Name', 'Email', 'Subject', 'Message', 'Status', 'Actions']);
  expect(await cellTexts(page)).toEqual([...MESSAGES].reverse().map((m) => [m.name, m.email, m.subject, m.message, 'new']));
  expect(await page.evaluate(() => [document.querySelectorAll('.submissions-table img, .submissions-table b').length, window.injected])).toEqual([0, undefined]);
  await expect(page.locator('.submissions-table tbody tr').nth(1).locator('a')).toHaveAttribute('href', 'mailto:x%3Fbcc%3Dspy%26cc%3Deve@example.com');
  const preview = page.locator('.message-preview').nth(1);
  expect(await preview.evaluate((el) => {
    const { width, height } = el.getBoundingClientRect();
    return [width <= 300, height < 40, el.scrollWidth > el.clientWidth, getComputedStyle(el).textOverflow];
  })).toEqual([true, true, true, 'ellipsis']);

  // Dismissed from the event itself: an open box blocks the page, and with it a click that is
  // still finishing when the box opens on a slow machine.
  const boxes = [];
  page.on('dialog', (box) => {
    boxes.push(box.message());
    box.dismiss().catch(() => {});
  });
  await page.locator('.submissions-table tbody tr').nth(1).getByRole('button', { name: 'View' }).click();
  await expect.poll(() => boxes).toEqual([`From: ${MESSAGES[1].name} (${MESSAGES[1].email})\nSubject: support\n\nMessage:\n${MESSAGES[1].message}`]);

  await page.locator('.submissions-table tbody tr').first().getByRole('button', { name: 'Mark Read' }).click();
  await expect(page.locator('.submissions-table tbody tr').first().locator('.status-read')).toHaveText('read');
  await expect(page.locator('.status-new')).toHaveCount(2);
  expect((await tableRows('contact_submissions')).map((r) => [r.name, r.status])).toEqual(
    MESSAGES.map((m) => [m.name, m.name === 'Last Sender' ? 'read' : 'new']),
  );
});

test('a long list holds only the rows near the view, in order, and scrolls to the oldest', async ({ page }) => {
  const COUNT = 300;
  await sendContactMessages(Array.from({ length: COUNT }, (_, i) => ({
    name: `Sender ${i}`, email: `sender${i}@example.com`, subject: 'general', message: `Message ${i}`,
  })));
  await signInOnPage(page, await createUser({ operator: true }));
  const rows = page.locator('.submissions-table tbody tr');
  await expect(rows.first().locator('td').nth(1)).toHaveText(`Sender ${COUNT - 1}`);
  const names = () => rows.evaluateAll((trs) => trs.map((tr) => Number(tr.cells[1].textContent.split(' ')[1])));
  const inOrder = (list) => list.every((n, i) => i === 0 || n === list[i - 1] - 1);
  const shown = await names();
  expect([shown.length < COUNT / 3, inOrder(shown)]).toEqual([true, true]);

  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  const oldest = rows.last();
  await expect(oldest.locator('td').nth(1)).toHaveText('Sender 0');
  await expect(oldest).toBeInViewport();
  const atEnd = await names();
  expect([atEnd.length < COUNT / 3, inOrder(atEnd)]).toEqual([true, true]);

  await oldest.getByRole('button', { name: 'Mark Read' }).click();
  await expect(rows.last().locator('.status-read')).toHaveText('read');
  await expect(rows.last()).toBeInViewport();
});

test('rows near a span: measured heights where seen, the mean of them elsewhere', () => {
  const heights = new RowHeights(5, 50);
  expect([...heights.offsets()]).toEqual([0, 50, 100, 150, 200, 250]);
  heights.set(0, 100);
  heights.set(1, 20);
  expect([heights.mean, ...heights.offsets()]).toEqual([60, 0, 100, 120, 180, 240, 300]);
  const tops = heights.offsets();
  const cases = [
    // from, to, first, last (rows [first, last) overlap the span)
    [0, 100, 0, 1],
    [0, 101, 0, 2],
    [100, 120, 1, 2],
    [99, 181, 0, 4],
    [-500, -10, 0, 1],
    [290, 1000, 4, 5],
    [5000, 6000, 4, 5],
  ];
  for (const [from, to, first, last] of cases) expect(rowsInSpan(tops, from, to), `${from}..${to}`).toEqual({ first, last });
  expect(rowsInSpan(new RowHeights(0, 50).offsets(), 0, 100)).toEqual({ first: 0, last: 0 });
});

test('a reload while signed in goes straight to the list; Logout shows the sign-in form', async ({ page }) => {
  await sendContactMessages(MESSAGES.slice(0, 1));
  await signInOnPage(page, await createUser({ operator: true }));
  await expect(page.locator('.submissions-table tbody tr')).toHaveCount(1);
  await page.reload();
  await expect(page.locator('.submissions-table tbody tr')).toHaveCount(1);
  await expect(page.locator('#loginSection')).toBeHidden();
  await page.getByRole('button', { name: 'Logout' }).click();
  await expect(page.locator('#loginSection')).toBeVisible();
  await expect(page.locator('#submissionsSection')).toBeHidden();
});

test('sign-in failures show the service message; a non-operator is refused and sees no rows', async ({ page }) => {
  await sendContactMessages(MESSAGES);
  const user = await createUser();
  await signInOnPage(page, { ...user, password: 'wrong password' });
  await expect(page.locator('#loginError')).toHaveText('Invalid login credentials');
  await expect(page.locator('#email')).toHaveValue(user.email);

  await page.fill('#password', user.password);
  await page.click('#loginSection button');
  await expect(page.locator('#submissionsContainer')).toHaveText('This account may not read contact messages. Sign in with an operator account.');
  await expect(page.locator('.submissions-table')).toHaveCount(0);
  // The database refuses too, whatever the page would ask.
  const rows = await page.evaluate(async () => {
    const { createServiceClient } = await import('/src/pages/serviceClient.js');
    const client = await createServiceClient();
    const { data } = await client.from('contact_submissions').select('*');
    return data;
  });
  expect(rows).toEqual([]);
});

test('an operator with no messages reads "No submissions yet."', async ({ page }) => {
  await signInOnPage(page, await createUser({ operator: true }));
  await expect(page.locator('#submissionsContainer')).toHaveText('No submissions yet.');
});
