// Decoding of fetched stems: which files the direct reader takes, and that it gives exactly the
// platform decoder's samples (every 16-bit value, both channels, across slice boundaries).
import { wavFile } from './support/craftedAudio.mjs';
import { withoutByteStreams } from './support/page.mjs';
import { test, expect } from './support/standin.mjs';

test.beforeEach(async ({ page }) => {
  await page.goto('/');
  await page.waitForFunction(() => window.app);
});

/** Stereo 16-bit PCM: the left channel runs through every 16-bit value, the right one backwards. */
function everyValue(rate, repeat = 1) {
  const frames = 65536 * repeat;
  const data = Buffer.alloc(frames * 4);
  for (let i = 0; i < frames; i++) {
    data.writeInt16LE((i % 65536) - 32768, i * 4);
    data.writeInt16LE(32767 - (i % 65536), i * 4 + 2);
  }
  return wavFile({ rate, data, chunks: [['LIST', Buffer.alloc(27)]] });
}

test('the direct reader gives the platform decoder\'s very samples, and leaves other files to it', async ({ page }) => {
  const rate = await page.evaluate(async () => {
    const context = new AudioContext();
    await context.close();
    return context.sampleRate;
  });
  const other = rate === 44100 ? 48000 : 44100;
  const cases = [
    // [what, file bytes, source kind, read directly]
    ['16-bit at the context rate, from a Blob', everyValue(rate, 20), 'blob', true],
    ['16-bit at the context rate, from an ArrayBuffer', everyValue(rate), 'buffer', true],
    ['16-bit at another rate', everyValue(other), 'blob', false],
    ['24-bit', wavFile({ rate, bits: 24, frames: 1000 }), 'blob', false],
    ['32-bit float', wavFile({ rate, bits: 32, format: 3, frames: 1000 }), 'blob', false],
  ];
  for (const [what, file, kind, direct] of cases) {
    await page.route('**/fixture.wav', (route) => route.fulfill({ body: file, contentType: 'audio/wav' }));
    const got = await page.evaluate(async (kind) => {
      const { decodeStem } = await import('/src/audio/stemDecoder.js');
      const { FRAMES_PER_TASK } = await import('/src/audio/taskYield.js');
      const data = await (await fetch('/fixture.wav')).arrayBuffer();
      const context = new AudioContext();
      let platformCalls = 0;
      const decode = context.decodeAudioData.bind(context);
      context.decodeAudioData = (b) => { platformCalls += 1; return decode(b); };
      try {
        const ours = await decodeStem(context, kind === 'blob' ? new Blob([data]) : data.slice(0));
        const theirs = await decode(data.slice(0));
        let differing = 0;
        for (let c = 0; c < theirs.numberOfChannels; c++) {
          const a = ours.getChannelData(c);
          const b = theirs.getChannelData(c);
          for (let i = 0; i < b.length; i++) if (!Object.is(a[i], b[i])) differing += 1;
        }
        return {
          shape: [ours.numberOfChannels, ours.length, ours.sampleRate],
          expected: [theirs.numberOfChannels, theirs.length, theirs.sampleRate],
          differing, platformCalls, slices: Math.ceil(ours.length / FRAMES_PER_TASK),
        };
      } finally {
        await context.close();
      }
    }, kind);
    await page.unroute('**/fixture.wav');
    expect(got.shape, what).toEqual(got.expected);
    expect(got.differing, what).toBe(0);
    expect(got.platformCalls, what).toBe(direct ? 0 : 1);
    if (direct && kind === 'blob') expect(got.slices, what).toBeGreaterThan(1);
  }
});

test.describe('frames read piece by piece', () => {
  // Each way of reading: a Blob as a byte stream, a Blob in slices where streams are plain ones,
  // an ArrayBuffer, and a file whose pieces are still arriving (odd sizes, some cut mid-frame).
  for (const [path, plainStreams] of [['with byte streams', false], ['without byte streams', true]]) {
    test(`arrive whole, in order and each once, whatever the frame size (${path})`, async ({ page }) => {
      if (plainStreams) {
        await page.addInitScript(withoutByteStreams);
        await page.reload();
      }
      const got = await page.evaluate(async () => {
        const { readFramePieces } = await import('/src/audio/framePieces.js');
        const { ArrivingFile } = await import('/src/audio/arrivingFile.js');
        let streamed = 0;
        const stream = Blob.prototype.stream;
        Blob.prototype.stream = function counted() { if (this.size) streamed += 1; return stream.call(this); };
        const bytes = Uint8Array.from({ length: 3_000_001 }, (_, i) => (i * 7919) % 251);
        const arriving = () => {
          const file = new ArrivingFile(bytes.length);
          (async () => {
            for (let at = 0, n = 1; at < bytes.length; n += 1) {
              const size = (n * 104_729) % 200_003 + 1;
              file.append(bytes.slice(at, at + size));
              at += size;
              if (n % 3 === 0) await new Promise((resolve) => { setTimeout(resolve, 0); });
            }
            file.end();
          })();
          return file;
        };
        const sources = { blob: () => new Blob([bytes]), buffer: () => bytes.buffer, arriving };
        const out = [];
        for (const [frameBytes, kind, start, end] of [
          [7, 'blob', 5, 3_000_001], [6, 'blob', 0, 2_999_999], [4, 'buffer', 44, 1_000_044], [3, 'blob', 1, 2],
          [0, 'blob', 0, 100], [6, 'arriving', 3, 2_999_999], [4, 'arriving', 44, 3_000_001],
        ]) {
          const seen = [];
          let next = 0;
          let inOrder = true;
          const frames = await readFramePieces(sources[kind](), start, end, frameBytes, (piece, first, count) => {
            inOrder &&= first === next && piece.length === count * frameBytes;
            next = first + count;
            seen.push(piece.slice());
          }, 50_000);
          const joined = new Uint8Array(seen.reduce((n, p) => n + p.length, 0));
          seen.reduce((at, p) => { joined.set(p, at); return at + p.length; }, 0);
          const expected = bytes.subarray(start, start + Math.floor((Math.min(end, bytes.length) - start) / frameBytes) * frameBytes);
          out.push({ frames, inOrder, same: joined.length === expected.length && joined.every((v, i) => v === expected[i]) });
        }
        return { out, streamed };
      });
      expect(got.out).toEqual([
        { frames: Math.floor(2_999_996 / 7), inOrder: true, same: true },
        { frames: Math.floor(2_999_999 / 6), inOrder: true, same: true },
        { frames: 250_000, inOrder: true, same: true },
        { frames: 0, inOrder: true, same: true },
        { frames: 0, inOrder: true, same: true }, // frames of no bytes (a crafted header) read nothing
        { frames: Math.floor(2_999_996 / 6), inOrder: true, same: true },
        { frames: Math.floor(2_999_957 / 4), inOrder: true, same: true },
      ]);
      // Byte streams read into one buffer; plain streams would hand out chunks of the engine's size.
      if (plainStreams) expect(got.streamed).toBe(0);
      else expect(got.streamed).toBeGreaterThan(0);
    });
  }

  test('a file still arriving: a late reader replays what came, every reader waits for the rest, a failure reaches them all', async ({ page }) => {
    const got = await page.evaluate(async () => {
      const { readFramePieces } = await import('/src/audio/framePieces.js');
      const { ArrivingFile } = await import('/src/audio/arrivingFile.js');
      const bytes = Uint8Array.from({ length: 400_000 }, (_, i) => i % 253);
      const read = (file) => {
        const seen = [];
        const done = readFramePieces(file, 0, bytes.length, 4, (piece) => { seen.push(...piece); }, 10_000)
          .then((frames) => ({ frames, same: seen.length === bytes.length && seen.every((v, i) => v === bytes[i]) }), (error) => String(error));
        return done;
      };
      const whole = new ArrivingFile(bytes.length);
      const early = read(whole);
      whole.append(bytes.slice(0, 150_001));
      await new Promise((resolve) => { setTimeout(resolve, 20); });
      const late = read(whole); // starts after the first piece came
      whole.append(bytes.slice(150_001));
      whole.end();
      const cut = new ArrivingFile(bytes.length);
      const cutReader = read(cut);
      cut.append(bytes.slice(0, 99_999));
      cut.end(new TypeError('the body broke off'));
      return {
        early: await early, late: await late, arrived: await whole.settled(),
        whole: (await whole.arrayBuffer()).byteLength, cut: await cutReader,
        cutSettled: await cut.settled().catch((error) => String(error)),
      };
    });
    expect(got).toEqual({
      early: { frames: 100_000, same: true }, late: { frames: 100_000, same: true }, arrived: 400_000, whole: 400_000,
      cut: 'TypeError: the body broke off', cutSettled: 'TypeError: the body broke off',
    });
  });
});

test('a Blob read piece by piece settles although the page collects its garbage meanwhile', async ({ page }) => {
  // Nothing but the read itself refers to the stream while a piece is awaited.
  await page.evaluate(async () => {
    const { readFramePieces } = await import('/src/audio/framePieces.js');
    const bytes = new Uint8Array(3_000_000).map((_, i) => i % 251);
    window.reads = { done: 0, frames: [] };
    (async () => {
      for (let i = 0; i < 5; i++) {
        window.reads.frames.push(await readFramePieces(new Blob([bytes]), 1, 2_000_001, 4, () => {}, 50_000));
        window.reads.done += 1;
      }
    })();
  });
  const cdp = await page.context().newCDPSession(page);
  for (let i = 0; i < 400 && await page.evaluate(() => window.reads.done < 5); i++) {
    await cdp.send('HeapProfiler.collectGarbage');
  }
  await expect.poll(() => page.evaluate(() => window.reads.frames)).toEqual(Array(5).fill(500_000));
});
