// Song intake against Chromium's own decoder: which files are taken, the details shown, the
// fallbacks for files the decoder refuses, and decodes that finish too late to count.
import { aiffFile, id3Tag, mp3FrameHeader, wavFile, wavSine } from './support/craftedAudio.mjs';
import { test, expect } from './support/standin.mjs';
import { audioPayload, dropFile, openIntake, pickFile, waitForDecode } from './support/songPage.mjs';

const MB = 1024 * 1024;

/** An AIFF of a sine at `tone` Hz; a second channel carries the sine inverted. */
function aiffTone({ rate, channels, bits, seconds, tone }) {
  const frames = Math.round(rate * seconds);
  const width = bits / 8;
  const sound = Buffer.alloc(frames * channels * width);
  for (let i = 0; i < frames; i += 1) {
    const value = Math.round(0.5 * Math.sin((2 * Math.PI * tone * i) / rate) * (2 ** (bits - 1) - 1));
    for (let c = 0; c < channels; c += 1) sound.writeIntBE(c === 0 ? value : -value, (i * channels + c) * width, width);
  }
  return { name: `tone-${bits}bit-${channels}ch-${rate}.aiff`, mimeType: 'audio/aiff', buffer: aiffFile({ rate, channels, bits, frames, sound }) };
}

const INTAKE_CASES = [
  {
    what: 'a 48 kHz WAV with an upper-case extension',
    file: () => audioPayload({ format: 'wav', seconds: 2.5, rate: 48000 }, 'Song.WAV'),
    duration: '0:02', rate: '48.0 kHz', format: 'wav', preview: true,
  },
  {
    what: 'a WAV whose "fmt " lies beyond the first 10 000 bytes (rate not looked for there)',
    file: () => ({ name: 'junk-first.wav', mimeType: 'audio/wav', buffer: wavFile({ rate: 48000, frames: 120000, chunks: [['JUNK', Buffer.alloc(12000)]] }) }),
    duration: '0:02', rate: '44.1 kHz', format: 'wav', preview: true,
  },
  {
    what: 'a WAV of exactly 5 MiB',
    file: () => ({ name: 'five.wav', mimeType: 'audio/wav', buffer: wavFile({ frames: (5 * MB - 44) / 4 }) }),
    duration: '0:29', rate: '44.1 kHz', size: '5.0 MB', format: 'wav', preview: true,
  },
  {
    what: 'a 96 kHz FLAC',
    file: () => audioPayload({ format: 'flac', seconds: 2.5, rate: 96000, bits: 24 }),
    duration: '0:02', rate: '96.0 kHz', format: 'flac', preview: true,
  },
  {
    what: 'a 48 kHz OGG (no header reader: the decoder rate shows)',
    file: () => audioPayload({ format: 'ogg', seconds: 2.5, rate: 48000 }),
    duration: '0:02', rate: '44.1 kHz', format: 'ogg', preview: true,
  },
  {
    what: 'a 48 kHz MP3 behind a 20 kB ID3v2 tag hiding a false 44.1 kHz frame sync',
    file: () => {
      const mp3 = audioPayload({ format: 'mp3', seconds: 2.5, rate: 48000 });
      const tag = id3Tag(20000, { fill: Buffer.concat([Buffer.alloc(100), mp3FrameHeader({ rateIndex: 0 })]) });
      return { ...mp3, name: 'tagged.mp3', buffer: Buffer.concat([tag, mp3.buffer]) };
    },
    duration: '0:02', rate: '48.0 kHz', format: 'mp3', preview: true,
  },
  {
    what: 'a WAV named without a dot, taken by its audio type',
    file: () => audioPayload({ format: 'wav', seconds: 1.5 }, 'RecordingOne'),
    duration: '0:01', rate: '44.1 kHz', format: 'recordingone', preview: true,
  },
  {
    what: 'an undecodable 6 MiB MP3: length estimated from its size, placeholder and no preview',
    file: () => ({ name: 'broken.mp3', mimeType: 'audio/mpeg', buffer: Buffer.alloc(6 * MB) }),
    duration: '0:35', rate: '44.1 kHz', size: '6.0 MB', format: 'mp3', preview: false, frames: Math.floor((6 * MB / 176400) * 44100),
  },
  {
    what: 'an undecodable 1 MiB file taken by its extension with an empty type',
    file: () => ({ name: 'empty-type.m4a', mimeType: '', buffer: Buffer.alloc(MB) }),
    duration: '0:30', rate: '44.1 kHz', size: '1.0 MB', format: 'm4a', preview: false, frames: 30 * 44100,
  },
];

test.describe('song intake', () => {
  test.beforeEach(async ({ page }) => openIntake(page));

  for (const c of INTAKE_CASES) {
    test(`takes ${c.what}`, async ({ page }) => {
      const file = c.file();
      await pickFile(page, file);
      await waitForDecode(page);

      await expect(page.locator('#dropzone')).toBeHidden();
      await expect(page.locator('#audioContainer')).toHaveClass(/active/);
      await expect(page.locator('#qualitySelectorContainer')).toBeVisible();
      await expect(page.locator('#fileName')).toHaveText(file.name);
      await expect(page.locator('#fileDuration')).toHaveText(c.duration);
      await expect(page.locator('#totalTime')).toHaveText(c.duration);
      await expect(page.locator('#fileSampleRate')).toHaveText(c.rate);
      if (c.size) await expect(page.locator('#fileSize')).toHaveText(c.size);

      const state = await page.evaluate(() => ({
        format: app.originalFileFormat,
        file: app.originalFile?.name,
        preview: app.browserPreviewSupported,
        frames: app.audioBuffer?.length,
        bufferRate: app.audioBuffer?.sampleRate,
        pending: app.pendingDuration,
        canvasWidth: document.getElementById('waveformCanvas').width,
      }));
      expect(state).toMatchObject({ format: c.format, file: file.name, preview: c.preview, bufferRate: 44100 });
      expect(state.pending).toBeGreaterThan(0); // the decode's or the preview's, whichever came last
      expect(state.canvasWidth).toBeGreaterThan(0);
      if (c.frames) expect(state.frames).toBe(c.frames);

      const playBtn = page.locator('#playBtn');
      if (c.preview) {
        await expect(playBtn).toBeEnabled();
        await expect(playBtn).toHaveAttribute('title', 'Play audio');
      } else {
        await expect(playBtn).toBeDisabled();
        await expect(playBtn).toHaveAttribute('title', 'Preview not supported - processing will work');
        await expect(page.locator('#progressBar')).toHaveCSS('opacity', '0.5');
        await expect(page.locator('#progressBar')).toHaveCSS('pointer-events', 'none');
      }
    });
  }

  test('hand-decodes AIFF the platform refuses, keeping length and pitch', async ({ page }) => {
    const cases = [
      { rate: 44100, channels: 2, bits: 8, seconds: 2, tone: 500, shown: '44.1 kHz' },
      { rate: 48000, channels: 1, bits: 16, seconds: 2, tone: 1000, shown: '48.0 kHz' },
      { rate: 22050, channels: 2, bits: 24, seconds: 2, tone: 250, shown: '22.1 kHz' },
    ];
    for (const c of cases) {
      await test.step(`${c.bits}-bit, ${c.channels} channel(s), ${c.rate} Hz`, async () => {
        await page.evaluate(() => { window.__messages.length = 0; });
        await pickFile(page, aiffTone(c));
        await waitForDecode(page);
        await expect(page.locator('#fileDuration')).toHaveText('0:02');
        await expect(page.locator('#fileSampleRate')).toHaveText(c.shown);
        await expect(page.locator('#playBtn')).toBeDisabled();
        const got = await page.evaluate(() => {
          const b = app.audioBuffer;
          const crossings = (data) => data.reduce((n, v, i) => n + (i > 0 && (data[i - 1] < 0) !== (v < 0) ? 1 : 0), 0);
          const left = b.getChannelData(0);
          const right = b.getChannelData(1);
          return {
            frames: b.length,
            peak: left.reduce((m, v) => Math.max(m, Math.abs(v)), 0),
            leftCrossings: crossings(left),
            rightCrossings: crossings(right),
            rightMirrorsLeft: left.every((v, i) => v === right[i] || v === -right[i]),
            rightInverted: left.some((v, i) => v !== 0 && v === -right[i]),
            texts: window.__messages.map((m) => m.text),
          };
        });
        expect(got.frames).toBe(2 * 44100);
        expect(got.peak).toBeGreaterThan(0.45);
        expect(got.peak).toBeLessThanOrEqual(0.51);
        // Two zero crossings a period: pitch kept means tone × 2 × seconds of them.
        expect(Math.abs(got.leftCrossings - c.tone * 4)).toBeLessThan(4);
        expect(Math.abs(got.rightCrossings - c.tone * 4)).toBeLessThan(4);
        expect(got.rightMirrorsLeft).toBe(true);
        expect(got.rightInverted).toBe(c.channels === 2); // mono copies its one channel to both
        expect(got.texts).toContain('AIFF loaded - 2.0s duration - processing ready');
        await page.evaluate(() => app.resetApp());
      });
    }
  });

  test('reads plain 44.1 kHz WAVs itself, with the samples the platform decoder gives', async ({ page }) => {
    const cases = [
      { bits: 16, channels: 2, tolerance: 0, platformCalls: 0 },
      { bits: 24, channels: 1, tolerance: 1e-6, platformCalls: 0 },
      { bits: 8, channels: 2, tolerance: 1 / 100, platformCalls: 0 },
      { bits: 32, channels: 2, float: true, tolerance: 0, platformCalls: 0 },
      { bits: 16, channels: 2, rate: 48000, tolerance: 0, platformCalls: 1 },
    ];
    await page.evaluate(() => {
      const decode = BaseAudioContext.prototype.decodeAudioData;
      window.__platformDecode = decode;
      BaseAudioContext.prototype.decodeAudioData = function counted(bytes) {
        window.__platformCalls = (window.__platformCalls ?? 0) + 1;
        return decode.call(this, bytes);
      };
      // Opening the audio device holds the page thread for a long moment: decoding never needs it.
      window.__devicesOpened = 0;
      window.AudioContext = class extends AudioContext {
        constructor(...args) {
          super(...args);
          window.__devicesOpened += 1;
        }
      };
    });
    for (const c of cases) {
      await test.step(`${c.float ? 'float' : c.bits}-bit, ${c.channels} channel(s), ${c.rate ?? 44100} Hz`, async () => {
        await page.evaluate(() => { window.__messages.length = 0; window.__platformCalls = 0; });
        await pickFile(page, { name: 'tone.wav', mimeType: 'audio/wav', buffer: wavSine({ ...c, seconds: 1.5 }) });
        await waitForDecode(page);
        const got = await page.evaluate(async () => {
          const mine = app.audioBuffer;
          const calls = window.__platformCalls;
          const ctx = new OfflineAudioContext(1, 1, 44100);
          const theirs = await window.__platformDecode.call(ctx, await app.originalFile.arrayBuffer());
          let diff = 0;
          for (let ch = 0; ch < theirs.numberOfChannels; ch += 1) {
            const a = mine.getChannelData(ch);
            const b = theirs.getChannelData(ch);
            for (let i = 0; i < b.length; i += 1) diff = Math.max(diff, Math.abs(a[i] - b[i]));
          }
          return {
            calls, diff, devices: window.__devicesOpened,
            shape: [mine.numberOfChannels, mine.length], theirs: [theirs.numberOfChannels, theirs.length],
          };
        });
        expect(got.calls).toBe(c.platformCalls);
        expect(got.devices).toBe(0);
        expect(got.shape).toEqual(got.theirs);
        expect(got.diff).toBeLessThanOrEqual(c.tolerance);
        await page.evaluate(() => app.resetApp());
      });
    }
  });

  test('a plain WAV shows its length once its header is read; the preview takes the file after the decode, or at once when played', async ({ page }) => {
    // The samples are read through a byte stream; each read waits until the test opens the gate.
    await page.evaluate(() => {
      const read = ReadableStreamBYOBReader.prototype.read;
      window.__gate = { open: null, opened: null };
      window.__closeGate = () => { window.__gate.opened = new Promise((resolve) => { window.__gate.open = resolve; }); };
      ReadableStreamBYOBReader.prototype.read = async function gated(view) {
        await window.__gate.opened;
        return read.call(this, view);
      };
    });
    const shown = () => page.evaluate(() => ({
      duration: document.getElementById('fileDuration').textContent,
      decoded: !!app.audioBuffer,
      source: document.getElementById('mainAudio').getAttribute('src')?.slice(0, 5) ?? null,
    }));
    for (const played of [false, true]) {
      await test.step(played ? 'played before the decode ends' : 'left alone', async () => {
        await page.evaluate(() => { window.__messages.length = 0; window.__closeGate(); });
        await pickFile(page, { name: 'tone.wav', mimeType: 'audio/wav', buffer: wavSine({ seconds: played ? 3.2 : 2.5 }) });
        await expect.poll(async () => (await shown()).duration).toBe(played ? '0:03' : '0:02');
        expect(await shown()).toMatchObject({ decoded: false, source: null });
        if (played) {
          await page.evaluate(() => app.toggleMainAudio());
          expect((await shown()).source).toBe('blob:');
        }
        await page.evaluate(() => window.__gate.open());
        await waitForDecode(page);
        expect(await shown()).toMatchObject({ decoded: true, source: 'blob:' });
        await expect.poll(() => page.evaluate(() => document.getElementById('mainAudio').readyState)).toBeGreaterThan(0);
        await page.evaluate(() => { app.stop(); app.resetApp(); });
      });
    }
  });

  test('a crafted AIFF claiming 4 billion frames gets only what its sound data holds', async ({ page }) => {
    const buffer = aiffFile({ rate: 8000, channels: 1, bits: 16, frames: 0xffffffff, sound: Buffer.alloc(16000), ssndDeclared: 0x7fffff00 });
    await pickFile(page, { name: 'liar.aif', mimeType: 'audio/aiff', buffer });
    await waitForDecode(page);
    expect(await page.evaluate(() => app.audioBuffer.length)).toBe(44100);
    await expect(page.locator('#fileDuration')).toHaveText('0:01');
    await expect(page.locator('#fileSampleRate')).toHaveText('8.0 kHz');
  });

  test('a long AIFF on a narrow window shows and keeps its true length; only its buffer stops at the cap', async ({ page }) => {
    await page.setViewportSize({ width: 700, height: 800 });
    const seconds = 360;
    const sound = Buffer.alloc(seconds * 8000);
    for (let i = 0; i < sound.length; i += 1) sound.writeInt8(i % 8000 < 4000 ? 64 : -64, i); // 1 Hz square
    await pickFile(page, { name: 'long.aiff', mimeType: 'audio/aiff', buffer: aiffFile({ rate: 8000, channels: 1, bits: 8, frames: sound.length, sound }) });
    await waitForDecode(page);
    await expect(page.locator('#fileDuration')).toHaveText('6:00');
    await expect(page.locator('#totalTime')).toHaveText('6:00');
    const got = await page.evaluate(() => {
      const left = app.audioBuffer.getChannelData(0);
      return { frames: app.audioBuffer.length, pending: app.pendingDuration, end: [left[299 * 44100 + 100], left[299 * 44100 + 30000]] };
    });
    expect(got).toEqual({ frames: 300 * 44100, pending: 360, end: [0.5, -0.5] }); // filled to the cap
  });

  test('ignores files that are neither audio by type nor by extension', async ({ page }) => {
    for (const file of [
      { name: 'notes.txt', mimeType: '', buffer: Buffer.from('not a song') },
      { name: 'cover.png', mimeType: 'image/png', buffer: Buffer.alloc(64) },
    ]) {
      await dropFile(page, file);
      await pickFile(page, file);
    }
    await expect(page.locator('#dropzone')).toBeVisible();
    await expect(page.locator('#audioContainer')).not.toHaveClass(/active/);
    await expect(page.locator('#fileName')).toHaveText('Audio File');
    const state = await page.evaluate(() => ({ file: app.originalFile ?? null, texts: window.__messages.map((m) => m.text) }));
    expect(state.file).toBeNull();
    expect(state.texts).toEqual(Array(4).fill('Please select a supported audio file (MP3, WAV, FLAC, M4A, OGG, AIFF)'));
  });

  test('drop zone: drag-over styling, a dropped song, and one picker per click', async ({ page }) => {
    const dropzone = page.locator('#dropzone');
    await dropzone.dispatchEvent('dragover');
    await expect(dropzone).toHaveClass(/drag-over/);
    await dropzone.dispatchEvent('dragleave');
    await expect(dropzone).not.toHaveClass(/drag-over/);

    let choosers = 0;
    page.on('filechooser', () => { choosers += 1; });
    await page.locator('#dropzone .btn').click();
    await dropzone.click({ position: { x: 10, y: 10 } });
    await expect.poll(() => choosers).toBe(2);

    await page.evaluate(() => {
      window.app.savedDrumStems = { kick: 'k' };
      window.app.drumWaveformData = { kick: [1] };
      window.app.noInstrumentsDetected = true;
    });
    await dropFile(page, audioPayload({ format: 'wav', seconds: 1 }, 'dropped.wav'));
    await waitForDecode(page);
    await expect(page.locator('#fileName')).toHaveText('dropped.wav');
    await expect(dropzone).not.toHaveClass(/drag-over/);
    const kept = await page.evaluate(() => [app.savedDrumStems, app.drumWaveformData, app.noInstrumentsDetected]);
    expect(kept).toEqual([null, null, false]);
  });

  test('in the desktop host, a drop without a File has the host hand its dropped file to the file input once', async ({ page }) => {
    const song = audioPayload({ format: 'wav', seconds: 1 }, 'Déjà vu song.wav');
    const calls = await page.evaluate(async ({ bytes, name }) => {
      // The host's page object: a take answers the input's next file chooser, as WebKit does, once.
      const calls = [];
      let held = new File([new Uint8Array(bytes)], name, { type: 'audio/wav' });
      Object.defineProperty(window, '__QUILL_INTERNALS__', { configurable: true, value: {
        invoke: async (cmd, args) => {
          calls.push([cmd, args]);
          const input = document.getElementById(args.input);
          if (!held || !input) return false;
          const picked = new DataTransfer();
          picked.items.add(held);
          held = null;
          input.files = picked.files;
          input.dispatchEvent(new Event('change', { bubbles: true }));
          return true;
        },
      } });
      const drop = () => document.getElementById('dropzone').dispatchEvent(
        new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() }));
      drop();
      await new Promise((resolve) => { setTimeout(resolve, 500); });
      drop();
      await new Promise((resolve) => { setTimeout(resolve, 300); });
      return calls;
    }, { bytes: [...song.buffer], name: song.name });
    await waitForDecode(page);
    await expect(page.locator('#fileName')).toHaveText('Déjà vu song.wav');
    expect(calls).toEqual([['plugin:drop|take', { input: 'fileInput' }], ['plugin:drop|take', { input: 'fileInput' }]]);
    const file = await page.evaluate(() => ({ name: app.originalFile.name, size: app.originalFile.size, type: app.originalFile.type }));
    expect(file).toEqual({ name: 'Déjà vu song.wav', size: song.buffer.length, type: 'audio/wav' });
  });

  test('in the desktop host, a drop the host holds nothing for opens nothing', async ({ page }) => {
    await page.evaluate(async () => {
      Object.defineProperty(window, '__QUILL_INTERNALS__', { configurable: true, value: { invoke: async () => false } });
      document.getElementById('dropzone').dispatchEvent(
        new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() }));
      await new Promise((resolve) => { setTimeout(resolve, 300); });
    });
    await expect(page.locator('#dropzone')).toBeVisible();
    expect(await page.evaluate(() => app.originalFile ?? null)).toBeNull();
  });

  test('a file dragged beside the drop zone is refused; the zone and text fields keep their drops', async ({ page }) => {
    const seen = await page.evaluate(() => {
      const field = document.body.appendChild(document.createElement('input'));
      const drag = (target, type) => {
        const dataTransfer = new DataTransfer();
        dataTransfer.items.add(new File(['RIFF'], 'song.wav', { type: 'audio/wav' }));
        const event = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer });
        target.dispatchEvent(event);
        return { prevented: event.defaultPrevented, effect: dataTransfer.dropEffect };
      };
      const beside = document.querySelector('.main') ?? document.body;
      const seen = {
        besideOver: drag(beside, 'dragover'), besideDrop: drag(beside, 'drop'),
        bodyOver: drag(document.body, 'dragover'), zoneOver: drag(document.getElementById('dropzone'), 'dragover'),
        fieldOver: drag(field, 'dragover'), file: window.app.originalFile ?? null,
      };
      field.remove();
      return seen;
    });
    expect(seen.besideOver).toEqual({ prevented: true, effect: 'none' });
    expect(seen.besideDrop.prevented).toBe(true);
    expect(seen.bodyOver).toEqual({ prevented: true, effect: 'none' });
    expect(seen.zoneOver.prevented).toBe(true);
    expect(seen.fieldOver.prevented).toBe(false);
    expect(seen.file).toBeNull();
  });

  test('shows a file name as text, never as markup', async ({ page }) => {
    const name = '<img src=x onerror="window.__injected=1">.wav';
    await pickFile(page, audioPayload({ format: 'wav', seconds: 1 }, name));
    await waitForDecode(page);
    await expect(page.locator('#fileName')).toHaveText(name);
    expect(await page.locator('#fileName img').count()).toBe(0);
    expect(await page.evaluate(() => window.__injected ?? null)).toBeNull();
  });
});

test.describe('stale decodes', () => {
  test.beforeEach(async ({ page }) => {
    await openIntake(page);
    // Holds the first decode until the test releases it; later decodes pass straight through.
    await page.evaluate(() => {
      const decode = BaseAudioContext.prototype.decodeAudioData;
      let held = false;
      BaseAudioContext.prototype.decodeAudioData = function hold(bytes) {
        const result = decode.call(this, bytes);
        if (held) return result;
        held = true;
        return new Promise((resolve) => { window.__releaseDecode = () => resolve(result); });
      };
    });
  });

  const FIRST = { format: 'wav', seconds: 3, rate: 48000 };
  const SECOND = { format: 'wav', seconds: 1 };

  test('a decode that ends after another song was taken writes nothing', async ({ page }) => {
    await pickFile(page, audioPayload(FIRST, 'first.wav'));
    await page.waitForFunction(() => window.__releaseDecode);
    await page.evaluate(() => { window.__messages.length = 0; });
    await pickFile(page, audioPayload(SECOND, 'second.wav'));
    await waitForDecode(page);
    await page.evaluate(() => window.__releaseDecode());
    await page.waitForTimeout(300);

    await expect(page.locator('#fileName')).toHaveText('second.wav');
    await expect(page.locator('#fileDuration')).toHaveText('0:01');
    await expect(page.locator('#fileSampleRate')).toHaveText('44.1 kHz');
    const state = await page.evaluate(() => ({
      file: app.originalFile.name, frames: app.audioBuffer.length, rate: app.originalSampleRate,
      loaded: window.__messages.filter((m) => m.text === 'File loaded successfully').length,
    }));
    expect(state).toEqual({ file: 'second.wav', frames: 44100, rate: 44100, loaded: 1 });
  });

  test('a decode that ends after a reset writes nothing', async ({ page }) => {
    await pickFile(page, audioPayload(FIRST, 'first.wav'));
    await page.waitForFunction(() => window.__releaseDecode);
    await page.evaluate(() => window.app.resetApp());
    await page.evaluate(() => window.__releaseDecode());
    await page.waitForTimeout(300);

    await expect(page.locator('#dropzone')).toBeVisible();
    await expect(page.locator('#audioContainer')).not.toHaveClass(/active/);
    const state = await page.evaluate(() => ({
      file: app.originalFile, buffer: app.audioBuffer, duration: app.pendingDuration, rate: app.originalSampleRate,
      loaded: window.__messages.some((m) => m.text === 'File loaded successfully'),
    }));
    expect(state).toEqual({ file: null, buffer: null, duration: null, rate: null, loaded: false });
  });
});
