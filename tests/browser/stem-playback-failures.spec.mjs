// A stem that cannot be played gives its button back: whether the platform refuses to play, the
// CDN answers 404, the connection drops mid-file or the bytes are not audio, the button returns to
// "play_arrow", the element stays paused, and a second try ends the same way.
import { randomBytes } from 'node:crypto';
import { statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { openApp } from './support/page.mjs';
import { expect, test } from './support/standin.mjs';
import { dcAudio, putOnCdn, scratchFolder } from './support/stemFiles.mjs';

let playable; // a stem the CDN serves
let dropping; // a server that answers with headers and then closes the connection

test.beforeAll(async () => {
  const wav = dcAudio({ level: 0.25, seconds: 20 });
  playable = await putOnCdn(wav);
  const size = statSync(wav.path).size;
  dropping = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'audio/wav', 'Content-Length': size, 'Access-Control-Allow-Origin': '*' });
    res.flushHeaders();
    setTimeout(() => res.socket.destroy(), 50);
  });
  await new Promise((resolve) => dropping.listen(0, '127.0.0.1', resolve));
});

test.afterAll(() => new Promise((resolve) => dropping.close(resolve)));

const CASES = [
  {
    what: 'a refused play',
    url: () => playable,
    before: (page) => page.evaluate(() => {
      HTMLMediaElement.prototype.play = () => Promise.reject(new DOMException('refused', 'NotAllowedError'));
    }),
  },
  { what: 'a 404', url: () => new URL(`/stems/missing-${Date.now()}.wav`, playable).toString() },
  { what: 'a dropped connection', url: () => `http://127.0.0.1:${dropping.address().port}/stems/vocals.wav` },
  {
    what: 'undecodable bytes',
    url: async () => {
      const file = path.join(scratchFolder(), 'noise.wav');
      writeFileSync(file, randomBytes(64 * 1024));
      return putOnCdn({ path: file, name: 'noise.wav', type: 'audio/wav' });
    },
  },
];

for (const c of CASES) {
  test(`${c.what} gives the play button back`, async ({ page }) => {
    await openApp(page);
    const url = await c.url();
    await c.before?.(page);
    await page.evaluate(async (url) => {
      document.getElementById('dropzone').style.display = 'none';
      document.getElementById('stemsContainer').classList.add('active');
      window.app.stems = { vocals: url };
      await window.app.displayStems();
    }, url);
    const state = () => page.evaluate(() => ({
      icon: document.querySelector('.stem-play-btn[data-stem="vocals"] .material-icons').textContent,
      paused: document.getElementById('stem-audio-vocals').paused,
      playhead: document.getElementById('stem-playhead-vocals').classList.contains('active'),
    }));
    for (let attempt = 0; attempt < 2; attempt += 1) {
      await page.locator('.stem-play-btn[data-stem="vocals"]').click();
      await expect.poll(state).toEqual({ icon: 'play_arrow', paused: true, playhead: false });
    }
  });
}
