// The application icons the page links: each one is served, and is a PNG of the size it claims.
import { expect, test } from '@playwright/test';

/** Width and height from a PNG's header, or null when the bytes are not a PNG. */
function pngSize(bytes) {
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (bytes.length < 24 || signature.some((b, i) => bytes[i] !== b)) return null;
  return `${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`;
}

test('every linked icon is a PNG of its stated size', async ({ page }) => {
  await page.goto('/');
  const links = await page.evaluate(() => [
    ...[...document.querySelectorAll('link[rel~="icon"], link[rel="apple-touch-icon"]')]
      .map((link) => ({ href: link.getAttribute('href'), sizes: link.getAttribute('sizes') })),
    { href: document.querySelector('meta[property="og:image"]').content, sizes: null },
  ]);
  expect(links.map((link) => link.href)).toContain('/favicon-google.png');
  for (const { href, sizes } of links) {
    const response = await page.request.get(href);
    expect(response.status(), href).toBe(200);
    const size = pngSize(await response.body());
    expect(size, href).not.toBeNull();
    if (sizes) expect(size, href).toBe(sizes);
  }
});
