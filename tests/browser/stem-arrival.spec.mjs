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

// The drumless stem's form of the mix: the sum read twice (for its peak, then for the file), so
// that only a window of it is held. Its file and levels must be those of the planar sum.
for (const [path, plainStreams] of [['with byte streams', false], ['without byte streams', true]]) {
  test(`the mix written straight to a WAV file is byte for byte the planar mix's file, levels alike (${path})`, async ({ page }) => {
    if (plainStreams) {
      await page.addInitScript(withoutByteStreams);
      await page.reload();
    }
    const rate = 44100;
    // [channels, frames, gain]: loud sources clip together and are scaled; quiet ones are not
    const sets = {
      clipping: [[2, 700_000, 4], [1, 450_000, 4], [2, 640_000, 4]],
      quiet: [[2, 300_000, 1], [2, 300_000, 1], [1, 280_000, 1]],
    };
    const files = Object.fromEntries(Object.entries(sets).map(([name, sources]) => [name, sources.map(([channels, frames, gain], k) => {
      const data = spreadSamples(frames, channels, 7 + k);
      for (let i = 0; i < data.length; i += 2) data.writeInt16LE(Math.max(-32768, Math.min(32767, data.readInt16LE(i) * gain)), i);
      return wavFile({ rate, channels, data });
    })]));
    await page.route('**/mix-file-*.wav', (route) => {
      const [, name, k] = /mix-file-(\w+)-(\d)\.wav$/.exec(route.request().url());
      return route.fulfill({ body: files[name][Number(k)], contentType: 'audio/wav' });
    });
    const got = await page.evaluate(async (names) => {
      const { mixInTasks, mixWavInTasks } = await import('/src/audio/mixdown.js');
      const { ArrivingFile } = await import('/src/audio/arrivingFile.js');
      const { readWavPcmLayout } = await import('/src/audio/wavPcmDecoder.js');
      const { encodeWav } = await import('/src/audio/wavEncoder.js');
      const out = {};
      for (const name of names) {
        const bytes = await Promise.all([0, 1, 2].map(async (k) => new Uint8Array(await (await fetch(`/mix-file-${name}-${k}.wav`)).arrayBuffer())));
        const layouts = bytes.map((b) => readWavPcmLayout(b));
        // The first source arrives in odd pieces: frames split across them, some at odd bytes.
        const arriving = () => {
          const file = new ArrivingFile(bytes[0].length);
          (async () => {
            for (let at = 0, n = 1; at < bytes[0].length; n += 1) {
              const size = (n * 7919) % 300_001 + 1;
              file.append(bytes[0].slice(at, at + size));
              at += size;
              await new Promise((resolve) => { setTimeout(resolve, 1); });
            }
            file.end();
          })();
          return file;
        };
        const sources = () => [
          { file: arriving(), layout: layouts[0] },
          { file: new Blob([bytes[1]]), layout: layouts[1] },
          { file: bytes[2].buffer, layout: layouts[2] },
        ];
        const planar = await mixInTasks(sources());
        const expectedWav = new Uint8Array(encodeWav(planar.channels, 44100, planar.channels[0].length));
        // The levels as the drumless stem's are defined: the mean absolute sample of each of 200
        // whole blocks of the first channel, divided by the largest.
        const first = planar.channels[0];
        const block = Math.floor(first.length / 200);
        const means = Array.from({ length: 200 }, (_, i) => {
          let sum = 0;
          for (let j = i * block; j < (i + 1) * block; j++) sum += Math.abs(first[j]);
          return sum / block;
        });
        const expectedLevels = means.map((level) => level / Math.max(...means));
        const mixed = await mixWavInTasks(sources(), 44100, 200);
        const wav = new Uint8Array(await mixed.wav.arrayBuffer());
        out[name] = {
          scaled: planar.factor !== 1, sameFactor: mixed.factor === planar.factor, type: mixed.wav.type,
          sameFile: wav.length === expectedWav.length && wav.every((v, i) => v === expectedWav[i]),
          sameLevels: mixed.levels.length === 200 && mixed.levels.every((v, i) => Object.is(v, expectedLevels[i])),
        };
      }
      return out;
    }, Object.keys(sets));
    const same = { sameFactor: true, type: 'audio/wav', sameFile: true, sameLevels: true };
    expect(got).toEqual({ clipping: { scaled: true, ...same }, quiet: { scaled: false, ...same } });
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

test('once the holds are over, a held stem\'s arriving file is let go and its Blob keeps every byte; other stems keep none', async ({ page }) => {
  await page.addInitScript(withoutByteStreams);
  await page.reload();
  await page.waitForFunction(() => window.app);
  const stems = { first: wavFile({ data: spreadSamples(700_000, 2, 5) }), other: wavFile({ data: spreadSamples(300_000, 2, 6) }) };
  await page.route('**/lent/*.wav', (route) => route.fulfill({
    body: stems[new URL(route.request().url()).pathname.split('/').at(-1).replace('.wav', '')], contentType: 'audio/wav',
  }));
  const got = await page.evaluate(async () => {
    const fetches = await import('/src/app/stemFetches.js');
    const { ArrivingFile } = await import('/src/audio/arrivingFile.js');
    const { readFramePieces } = await import('/src/audio/framePieces.js');
    const sum = (bytes) => bytes.reduce((total, v, i) => (total + v * (i % 251 + 1)) % 1_000_000_007, 0);
    const release = fetches.holdStemFetches(['/lent/first.wav']);
    const blobs = ['/lent/first.wav', '/lent/other.wav'].map(fetches.fetchStemBlob);
    const otherArriving = fetches.fetchStemArriving('/lent/other.wav'); // asked while it waits
    const arriving = await fetches.fetchStemArriving('/lent/first.wav');
    let read = 0;
    await readFramePieces(arriving, 0, Infinity, 1, (piece) => { read = (read + sum(piece)) % 1_000_000_007; }, Infinity);
    release();
    const [first, other] = await Promise.all(blobs);
    const later = [await fetches.fetchStemArriving('/lent/first.wav'), await otherArriving];
    return {
      wasArriving: arriving instanceof ArrivingFile,
      idle: arriving.idle,
      newReader: await arriving.chunks().next().then(() => 'read', (error) => error.message),
      laterAreBlobs: later.map((file) => file instanceof Blob),
      sums: [read, sum(new Uint8Array(await first.arrayBuffer())), sum(new Uint8Array(await other.arrayBuffer()))],
    };
  });
  const sum = (bytes) => bytes.reduce((total, v, i) => (total + v * (i % 251 + 1)) % 1_000_000_007, 0);
  expect(got).toEqual({
    wasArriving: true, idle: true, newReader: 'the arrived file was released', laterAreBlobs: [true, true],
    sums: [sum(stems.first), sum(stems.first), sum(stems.other)],
  });
});

// Where Blobs have byte streams, a media element's load of a copy does not take the page thread:
// the switches go on as soon as the holds are over.
for (const [path, plainStreams, quietMs] of [['with byte streams', false, 0], ['without byte streams', true, 15_000]]) {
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
