// Stems as they arrive: the drumless mix summing files whose bytes are still coming, the stem
// fetches while the mix holds them, the players' turns at their local copies, and the page's own
// task yields where the platform has no scheduler.yield.
import { wavFile } from './support/craftedAudio.mjs';
import { withoutByteStreams } from './support/page.mjs';
import { expect, test } from './support/standin.mjs';

test.beforeEach(async ({ page }) => {
  await page.goto('/');
  await page.waitForFunction(() => window.app);
});

/** Stereo or mono 16-bit samples spread over every magnitude, so that the order of a sum shows. */
function spreadSamples(frames, channels, seed) {
  const data = Buffer.alloc(frames * channels * 2);
  let x = seed;
  for (let i = 0; i < frames * channels; i++) {
    x = (x * 1103515245 + 12345) % 2147483648;
    const magnitude = 2 ** (x % 14); // three sources stay below 1 together
    data.writeInt16LE(Math.max(-32768, Math.min(32767, ((x >> 8) % (2 * magnitude)) - magnitude)), i * 2);
  }
  return data;
}

for (const [sum, growable] of [['a sum zeroed a slice per task', true], ['a sum of plain typed arrays', false]]) {
  test(`the mix adds each frame in the sources' order, however their bytes arrive (${sum})`, async ({ page }) => {
    if (!growable) {
      await page.addInitScript(() => { delete ArrayBuffer.prototype.resize; });
      await page.reload();
    }
    const rate = 44100;
    const files = [
      // [channels, frames]: the first arrives slowly in odd pieces, the second is a Blob that ends
      // early, the third comes decoded and is the longest
      wavFile({ rate, channels: 2, data: spreadSamples(1_100_000, 2, 1) }),
      wavFile({ rate, channels: 1, data: spreadSamples(700_000, 1, 2) }),
      wavFile({ rate, channels: 2, data: spreadSamples(1_200_000, 2, 3) }),
    ];
    await page.route('**/mix-source-*.wav', (route) => route.fulfill({ body: files[Number(route.request().url().at(-5))], contentType: 'audio/wav' }));
    const got = await page.evaluate(async () => {
      const { mixInTasks } = await import('/src/audio/mixdown.js');
      const { ArrivingFile } = await import('/src/audio/arrivingFile.js');
      const { readWavPcmLayout } = await import('/src/audio/wavPcmDecoder.js');
      const { pcm16FloatTable } = await import('/src/audio/pcmSamples.js');
      const table = pcm16FloatTable();
      const bytes = await Promise.all([0, 1, 2].map(async (k) => new Uint8Array(await (await fetch(`/mix-source-${k}.wav`)).arrayBuffer())));
      const layouts = bytes.map((b) => readWavPcmLayout(b));
      const planar = (b, layout) => Array.from({ length: layout.channels }, (_, c) => Float32Array.from(
        { length: layout.frames }, (_, i) => table[b[layout.dataStart + (i * layout.channels + c) * 2] | (b[layout.dataStart + (i * layout.channels + c) * 2 + 1] << 8)]));
      const decoded = bytes.map((b, k) => planar(b, layouts[k]));

      // The sum frame by frame in the sources' order, each addition rounded to 32 bits.
      const length = Math.max(...layouts.map((l) => l.frames));
      const expected = [new Float32Array(length), new Float32Array(length)];
      for (let c = 0; c < 2; c++) {
        for (let i = 0; i < length; i++) {
          let sum = 0;
          for (const channels of decoded) if (i < channels[0].length) sum = Math.fround(sum + (channels[c] ?? channels[0])[i]);
          expected[c][i] = sum;
        }
      }

      const slow = new ArrivingFile(bytes[0].length);
      (async () => {
        for (let at = 0, n = 1; at < bytes[0].length; n += 1) {
          const size = (n * 7919) % 400_001 + 1;
          slow.append(bytes[0].slice(at, at + size));
          at += size;
          await new Promise((resolve) => { setTimeout(resolve, 2); });
        }
        slow.end();
      })();
      const { channels, factor } = await mixInTasks([
        { file: slow, layout: layouts[0] },
        { file: new Blob([bytes[1]]), layout: layouts[1] },
        { channels: decoded[2] },
      ]);
      let differing = 0;
      for (let c = 0; c < 2; c++) for (let i = 0; i < length; i++) if (!Object.is(channels[c][i], expected[c][i])) differing += 1;
      return { length: channels[0].length, count: channels.length, factor, differing, growable: channels[0].buffer.resizable === true };
    });
    expect(got).toEqual({ length: 1_200_000, count: 2, factor: 1, differing: 0, growable });
  });
}

test('while the mix holds them, only its stems are fetched and no Blob is made; the others follow', async ({ page }) => {
  await page.addInitScript(withoutByteStreams); // bodies are read on the page only there
  await page.reload();
  await page.waitForFunction(() => window.app);
  const stems = { first: wavFile({ frames: 400_000 }), other: wavFile({ frames: 1000 }) };
  const asked = [];
  await page.route('**/held/*.wav', (route) => {
    const name = new URL(route.request().url()).pathname.split('/').at(-1).replace('.wav', '');
    asked.push(name);
    return route.fulfill({ body: stems[name], contentType: 'audio/wav' });
  });
  const got = await page.evaluate(async () => {
    const fetches = await import('/src/app/stemFetches.js');
    const settled = (promise) => Promise.race([promise.then(() => true, () => true), new Promise((r) => { setTimeout(() => r(false), 300); })]);
    const release = fetches.holdStemFetches(['/held/first.wav']);
    const firstBlob = fetches.fetchStemBlob('/held/first.wav');
    const otherBlob = fetches.fetchStemBlob('/held/other.wav');
    const arriving = await fetches.fetchStemArriving('/held/first.wav');
    const arrived = await arriving.settled();
    const during = {
      firstBlob: await settled(firstBlob), otherBlob: await settled(otherBlob), otherFetched: fetches.isStemFetched('/held/other.wav'),
    };
    release();
    const [first, other] = await Promise.all([firstBlob, otherBlob]);
    return { arrived, size: arriving.size, during, first: [first.size, first.type], other: other.size };
  });
  expect(got).toEqual({
    arrived: stems.first.length, size: stems.first.length,
    during: { firstBlob: false, otherBlob: false, otherFetched: true },
    first: [stems.first.length, 'audio/wav'], other: stems.other.length,
  });
  expect(asked).toEqual(['first', 'other']); // one request each, the held one once the hold ended
});

// Where Blobs have byte streams, a media element's load of a copy does not take the page thread:
// the switches go on as soon as the holds are over.
for (const [path, plainStreams, quietMs] of [['with byte streams', false, 0], ['without byte streams', true, 5000]]) {
  test(`the players take their local copies one at a time, never under a conversion (${path})`, async ({ page }) => {
    if (plainStreams) await page.addInitScript(withoutByteStreams);
    await page.clock.install();
    await page.reload();
    await page.waitForFunction(() => window.app);
    await page.evaluate(async () => {
      const { holdLocalCopies, queueLocalCopy } = await import('/src/app/localCopies.js');
      window.players = ['a', 'b', 'c'].map((name) => {
        const player = document.body.appendChild(document.createElement('div'));
        player.id = `player-${name}`;
        return player;
      });
      window.releaseHold = holdLocalCopies();
      const apply = (player, local) => { player.src = local; };
      for (const player of window.players) queueLocalCopy(player, `blob:${player.id}`, apply, () => player.id !== 'player-b');
    });
    const switched = () => page.evaluate(() => window.players.map((p) => p.src ?? null));
    await page.clock.runFor(10_000);
    expect(await switched()).toEqual([null, null, null]); // held
    await page.evaluate(() => window.releaseHold());
    if (quietMs > 0) {
      await page.clock.runFor(quietMs - 1000);
      expect(await switched()).toEqual([null, null, null]); // not yet quiet long enough
    }
    await page.clock.runFor(1_100);
    expect(await switched()).toEqual(['blob:player-a', null, null]);
    await page.evaluate(() => window.players[0].dispatchEvent(new Event('canplaythrough')));
    await page.clock.runFor(100);
    // b's copy is no longer its stem's: dropped; c takes its turn once a has loaded.
    expect(await switched()).toEqual(['blob:player-a', null, 'blob:player-c']);
  });
}

test('without scheduler.yield, the page yields through messages of its own: in order, to other tasks, unseen by its listeners', async ({ page }) => {
  await page.addInitScript(() => { delete Object.getPrototypeOf(window.scheduler ?? {}).yield; });
  await page.reload();
  const got = await page.evaluate(async () => {
    const { nextTask } = await import('/src/audio/taskYield.js');
    let seenByPage = 0;
    window.addEventListener('message', () => { seenByPage += 1; });
    const order = [];
    let timerRan = false;
    setTimeout(() => { timerRan = true; }, 0);
    let timerSeenAt = null;
    await Promise.all(Array.from({ length: 50 }, async (_, i) => {
      await nextTask();
      order.push(i);
    }));
    for (let i = 0; i < 200 && timerSeenAt === null; i++) {
      await nextTask();
      if (timerRan) timerSeenAt = i;
    }
    return { hasYield: typeof window.scheduler?.yield, inOrder: order.every((v, i) => v === i), count: order.length, seenByPage, timerSeenAt };
  });
  expect(got.hasYield).not.toBe('function');
  expect(got).toMatchObject({ inOrder: true, count: 50, seenByPage: 0 });
  expect(got.timerSeenAt).not.toBeNull(); // a timer due meanwhile ran between two yields
});
