// Page helpers for the song intake and preview tests: open the application section, hand it a
// file through the picker or a drop, and wait for the decode to finish.
import { readFileSync } from 'node:fs';
import { makeAudio } from './audio.mjs';

/** A Playwright file payload from a sox fixture (see makeAudio), optionally renamed. */
export function audioPayload(options, name) {
  const made = makeAudio(options);
  return { name: name ?? made.name, mimeType: made.type, buffer: readFileSync(made.path) };
}

/** Loads the page, shows the application section and records the page's toast texts. */
export async function openApp(page) {
  await page.goto('/');
  await page.waitForFunction(() => window.app);
  await page.evaluate(() => {
    window.__messages = [];
    window.app.showMessage = (text, kind) => window.__messages.push({ text, kind });
    window.showQuillorbitApp();
  });
}

/** Hands a payload to the file picker, as a user choosing it would. */
export async function pickFile(page, payload) {
  await page.setInputFiles('#fileInput', payload);
}

/** Drops a payload onto the drop zone. */
export async function dropFile(page, { name, mimeType, buffer }) {
  const dataTransfer = await page.evaluateHandle(({ name, type, bytes }) => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(bytes)], name, { type }));
    return dt;
  }, { name, type: mimeType, bytes: [...buffer] });
  await page.dispatchEvent('#dropzone', 'drop', { dataTransfer });
}

/** Waits until the decode of the current song has shown its result. */
export async function waitForDecode(page) {
  await page.waitForFunction(() => window.__messages.some((m) => m.text === 'File loaded successfully'));
}
