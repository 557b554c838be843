// Page-side helpers shared by the browser tests.
import { expect } from '@playwright/test';

/** Opens the page, waits for the application object and shows the application section. */
export async function openApp(page) {
  await page.goto('/');
  await page.waitForFunction(() => window.app);
  await page.evaluate(() => window.showQuillorbitApp());
  await expect(page.locator('#quillorbitApp')).toBeVisible();
  // The loading screen covers the page until its reveal; a click before then would land on it.
  await expect(page.locator('#loadingScreen')).toBeHidden();
}
