// Page helpers of the drum, vocal and instrument separation tests: the stems screen with a song
// of a chosen length, message boxes and status writes recorded. Waiting polls from the test's
// side: the page's own timers and animation frames may be stopped by a paused clock.
import { expect } from '@playwright/test';
import { openApp } from './page.mjs';

/** Waits until `fn(arg)`, run in the page, answers true. */
export const pageCondition = (page, fn, arg) => expect.poll(() => page.evaluate(fn, arg), { timeout: 30_000, intervals: [25] }).toBe(true);

/**
 * Opens the stems screen for `stems` with `fields` on `app` and a silent decoded song of
 * `songSeconds` (mono at `rate`, small enough for long songs; null: no song). Unless `realViz`,
 * the visualisation is a recorder: themes in `window.__vizThemes`, progress in `__vizProgress`
 * (a stepped clock would otherwise run every animation frame it skips).
 */
export async function openStemsScreen(page, { stems = {}, fields = {}, songSeconds = 30, rate = 3000, realViz = false } = {}) {
  const alerts = [];
  page.on('dialog', (dialog) => {
    alerts.push(dialog.message());
    dialog.dismiss().catch(() => {});
  });
  await openApp(page);
  await page.evaluate(async ({ stems, fields, songSeconds, rate, realViz }) => {
    document.getElementById('dropzone').style.display = 'none';
    document.getElementById('stemsContainer').classList.add('active');
    const song = songSeconds === null ? null
      : new AudioBuffer({ numberOfChannels: 1, length: Math.round(songSeconds * rate), sampleRate: rate });
    Object.assign(window.app, { stems, audioBuffer: song, ...fields });
    if (!realViz) {
      window.__vizThemes = [];
      window.__vizProgress = [];
      window.app.initializePsychedelicViz = function recordViz(theme) {
        window.__vizThemes.push(theme);
        this.psychedelicViz = { updateProgress: (...args) => window.__vizProgress.push(args), destroy() {}, stopProcessing() {} };
      };
    }
    await window.app.displayStems();
    // Every write of the status line counts, also one that repeats the text.
    window.__statusWrites = 0;
    new MutationObserver(() => { window.__statusWrites += 1; })
      .observe(document.getElementById('loadingProgress'), { childList: true, characterData: true, subtree: true });
  }, { stems, fields, songSeconds, rate, realViz });
  return alerts;
}

/** The status text, the bar's width and whether the processing screen is up. */
export const screenState = (page) => page.evaluate(() => ({
  text: document.getElementById('loadingProgress').textContent,
  width: document.getElementById('progressFill').style.width,
  processing: document.getElementById('loadingContainer').classList.contains('active'),
}));

/** Waits until the status line was written `count` times since the screen opened. */
export const statusWrites = (page, count) => pageCondition(page, (n) => window.__statusWrites >= n, count);

/** Waits until the stem list is back (an error screen ended the job). */
export const backOnStemList = (page) => pageCondition(
  page,
  () => !document.getElementById('loadingContainer').classList.contains('active')
    && !!document.getElementById('stem-wave-drums'),
);

/** `count` status answers that say the job still runs. */
export const running = (count) => Array.from({ length: count }, () => ({ status: 'RUNNING' }));

/** Records every text written to the status line in `window.__texts`. */
export const recordStatusTexts = (page) => page.evaluate(() => {
  window.__texts = [];
  new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach((n) => window.__texts.push(n.textContent))))
    .observe(document.getElementById('loadingProgress'), { childList: true });
});

/** Waits until the status line was written `text`. */
export const statusWritten = (page, text) => pageCondition(page, (t) => window.__texts.includes(t), text);
