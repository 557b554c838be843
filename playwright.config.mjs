// Browser tests: Debian's Chromium against the local stand-in services that
// tools/test.sh starts in test mode. No browser is ever downloaded.
import { defineConfig } from '@playwright/test';

const origin = process.env.QUILL_WEB_ORIGIN ?? `http://127.0.0.1:${process.env.QUILL_PORT ?? 8787}`;

export default defineConfig({
  testDir: 'tests/browser',
  testMatch: '**/*.spec.mjs',
  // One shared stand-in steered per test through its control interface.
  workers: 1,
  fullyParallel: false,
  // Limits that only a stuck test reaches, set from CI's 90-minute run rather than a quiet
  // machine's timing: a merely slow run must pass. No retry: a flaky test fails the run.
  timeout: 5 * 60_000,
  expect: { timeout: 30_000 },
  retries: 0,
  reporter: process.env.CI ? 'line' : 'list',
  use: {
    baseURL: origin,
    browserName: 'chromium',
    launchOptions: {
      executablePath: '/usr/bin/chromium',
      args: [
        '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--autoplay-policy=no-user-gesture-required',
      ],
    },
  },
});
