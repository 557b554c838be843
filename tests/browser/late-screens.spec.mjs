// Handlers of the preview screen that finish late (the preview's metadata, the song's decode)
// never bring the preview back once "Separate Stems" has shown the processing screen.
import { signedInPage } from './support/auth.mjs';
import { audioPayload, dropFile, openIntake, waitForDecode } from './support/songPage.mjs';
import { expect, steer, test } from './support/standin.mjs';

const activeScreens = (page) => page.evaluate(() => ['audioContainer', 'loadingContainer', 'stemsContainer']
  .filter((id) => document.getElementById(id).classList.contains('active')));

const CASES = [
  {
    what: "the preview's metadata",
    song: { format: 'wav', seconds: 2, tone: 'mix' },
    lateWork: async (page) => {
      await page.evaluate(() => document.getElementById('mainAudio').dispatchEvent(new Event('loadedmetadata')));
    },
  },
  {
    what: "the song's decode",
    song: { format: 'mp3', seconds: 2, tone: 'mix' },
    // The platform decoder waits until the test lets it go.
    holdDecode: true,
    lateWork: async (page) => {
      await page.evaluate(() => window.__releaseDecode());
      await waitForDecode(page);
    },
  },
];

for (const c of CASES) {
  test(`${c.what} ending after "Separate Stems" leaves only the processing screen`, async ({ page }) => {
    await openIntake(page);
    await signedInPage(page);
    await steer({ job: { queuedPolls: 100 } });
    if (c.holdDecode) {
      await page.evaluate(() => {
        const decode = BaseAudioContext.prototype.decodeAudioData;
        BaseAudioContext.prototype.decodeAudioData = async function held(...args) {
          await new Promise((resolve) => { window.__releaseDecode = resolve; });
          return decode.apply(this, args);
        };
      });
    }
    await dropFile(page, audioPayload(c.song, `song.${c.song.format}`));
    if (c.holdDecode) await page.waitForFunction(() => window.__releaseDecode);
    else await waitForDecode(page);

    await page.click('#processBtn');
    await expect.poll(() => activeScreens(page)).toEqual(['loadingContainer']);
    await c.lateWork(page);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    expect(await activeScreens(page)).toEqual(['loadingContainer']);
    expect(await page.locator('#dropzone').isVisible()).toBe(false);
  });
}
