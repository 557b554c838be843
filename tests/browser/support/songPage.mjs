// Page helpers for the song intake and preview tests: open the application section, hand it a
// file through the picker or a drop, and wait for the decode to finish.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { makeAudio } from './audio.mjs';
import { openApp } from './page.mjs';

const LARGE_BYTES = 2 * 1024 * 1024; // larger payloads reach the page faster as files on disk
let folder = null;

function onDisk({ name, buffer }) {
  if (!folder) {
    folder = mkdtempSync(path.join(os.tmpdir(), 'quill-intake-'));
    process.once('exit', () => rmSync(folder, { recursive: true, force: true }));
  }
  const file = path.join(mkdtempSync(path.join(folder, 'f-')), name);
  writeFileSync(file, buffer);
  return file;
}

/** A Playwright file payload from a sox fixture (see makeAudio), optionally renamed. */
export function audioPayload(options, name) {
  const made = makeAudio(options);
  return { name: name ?? made.name, mimeType: made.type, buffer: readFileSync(made.path) };
}

/** Opens the application section and records the page's toast texts in `window.__messages`. */
export async function openIntake(page) {
  await openApp(page);
  await page.evaluate(() => {
    window.__messages = [];
    window.app.showMessage = (text, kind) => window.__messages.push({ text, kind });
  });
}

/** Hands a payload to the file picker, as a user choosing it would (large ones by their type's extension). */
export async function pickFile(page, payload) {
  await page.setInputFiles('#fileInput', payload.buffer.length > LARGE_BYTES ? onDisk(payload) : payload);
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
