// The WAV, AIFF and MP3 encoders, imported into a page as the pure modules they are: exact
// header bytes and sample conversion, and the produced files as ffprobe reads them.
import { readFileSync } from 'node:fs';
import { makeAudio } from './support/audio.mjs';
import { wavFile } from './support/craftedAudio.mjs';
import { expect, test } from './support/standin.mjs';
import { decodePcm, probe, writeScratch } from './support/stemFiles.mjs';

const SAMPLES = [-1, -0.5, 0.5, 1.5, -1.5, NaN, 1, 0];
// Files map -1 to -32768; the MP3 encoder's input maps it to -32767.
const FILE_VALUES = [-32768, -16384, 16383, 32767, -32768, 0, 32767, 0];
const MP3_VALUES = [-32767, -16383, 16383, 32767, -32768, 0, 32767, 0];

test.beforeEach(async ({ page }) => {
  await page.goto('/src/audio/pcm16.js'); // any page of the origin will do for module imports
});

/** Runs `encoder` of `module` in the page on a buffer; answers the file's bytes as an array. */
function encodeInPage(page, module, encoder, { channels, sampleRate, samples = null, length = 0 }) {
  return page.evaluate(async ({ module, encoder, channels, sampleRate, samples, length }) => {
    const buffer = new AudioBuffer({ numberOfChannels: channels, sampleRate, length: samples?.length || length });
    for (let c = 0; c < channels; c++) if (samples) buffer.getChannelData(c).set(samples.map((s) => (s === null ? NaN : s)));
    const blob = await (await import(`/src/audio/${module}`))[encoder](buffer);
    return { type: blob.type, bytes: [...new Uint8Array(await blob.arrayBuffer())] };
  }, { module, encoder, channels, sampleRate, samples: samples?.map((s) => (Number.isNaN(s) ? null : s)), length });
}

test('WAV and AIFF headers and samples, byte for byte', async ({ page }) => {
  const cases = [
    // module, encoder, Blob type, header size, little-endian, magic words
    ['wavEncoder.js', 'audioBufferToWav', 'audio/wav', 44, true, ['RIFF', 'WAVE', 'fmt ', 'data']],
    ['aiffEncoder.js', 'audioBufferToAIFF', 'audio/aiff', 54, false, ['FORM', 'AIFF', 'COMM', 'SSND']],
    ['wavEncoder.js', 'audioBufferToWavInTasks', 'audio/wav', 44, true, ['RIFF', 'WAVE', 'fmt ', 'data']],
    ['aiffEncoder.js', 'audioBufferToAiffInTasks', 'audio/aiff', 54, false, ['FORM', 'AIFF', 'COMM', 'SSND']],
  ];
  for (const [module, encoder, type, header, le, magic] of cases) {
    const file = await encodeInPage(page, module, encoder, { channels: 2, sampleRate: 48000, samples: SAMPLES });
    const view = new DataView(Uint8Array.from(file.bytes).buffer);
    const text = (at) => String.fromCharCode(...file.bytes.slice(at, at + 4));
    const dataBytes = SAMPLES.length * 2 * 2;
    expect(file.type).toBe(type);
    expect(file.bytes.length).toBe(header + dataBytes);
    if (le) {
      expect([text(0), text(8), text(12), text(36)]).toEqual(magic);
      expect([view.getUint32(4, true), view.getUint32(16, true), view.getUint16(20, true), view.getUint16(22, true),
        view.getUint32(24, true), view.getUint32(28, true), view.getUint16(32, true), view.getUint16(34, true),
        view.getUint32(40, true)]).toEqual([36 + dataBytes, 16, 1, 2, 48000, 48000 * 4, 4, 16, dataBytes]);
    } else {
      expect([text(0), text(8), text(12), text(38)]).toEqual(magic);
      expect([view.getUint32(4), view.getUint32(16), view.getUint16(20), view.getUint32(22), view.getUint16(26),
        view.getUint32(42), view.getUint32(46), view.getUint32(50)]).toEqual([46 + dataBytes, 18, 2, SAMPLES.length, 16, 8 + dataBytes, 0, 0]);
      expect(file.bytes.slice(28, 38)).toEqual([0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0]);
    }
    const stored = SAMPLES.flatMap((_, i) => [0, 1].map((c) => view.getInt16(header + (i * 2 + c) * 2, le)));
    expect(stored, encoder).toEqual(FILE_VALUES.flatMap((v) => [v, v]));
  }
});

test('a one-second stereo buffer gives files of 176 444 (WAV) and 176 454 (AIFF) bytes', async ({ page }) => {
  const options = { channels: 2, sampleRate: 44100, length: 44100 };
  expect((await encodeInPage(page, 'wavEncoder.js', 'audioBufferToWav', options)).bytes.length).toBe(176444);
  expect((await encodeInPage(page, 'aiffEncoder.js', 'audioBufferToAIFF', options)).bytes.length).toBe(176454);
});

test('written across tasks, long WAV and AIFF files are byte for byte the files written at once', async ({ page }) => {
  const same = await page.evaluate(async () => {
    const { FRAMES_PER_TASK } = await import('/src/audio/taskYield.js');
    const wav = await import('/src/audio/wavEncoder.js');
    const aiff = await import('/src/audio/aiffEncoder.js');
    const buffer = new AudioBuffer({ numberOfChannels: 2, sampleRate: 44100, length: 2 * FRAMES_PER_TASK + 3 });
    for (let c = 0; c < 2; c++) buffer.getChannelData(c).forEach((_, i, data) => { data[i] = Math.sin(i * (c + 1) * 0.001); });
    const equal = async (a, b) => {
      const [x, y] = await Promise.all([a.arrayBuffer(), b.arrayBuffer()]);
      return x.byteLength === y.byteLength && new Uint8Array(x).every((v, i) => v === new Uint8Array(y)[i]);
    };
    return [
      await equal(wav.audioBufferToWav(buffer), await wav.audioBufferToWavInTasks(buffer)),
      await equal(aiff.audioBufferToAIFF(buffer), await aiff.audioBufferToAiffInTasks(buffer)),
    ];
  });
  expect(same).toEqual([true, true]);
});

test('AIFF carries every sample rate exactly as an 80-bit extended number', async ({ page }) => {
  const cases = [
    [8000, '400bfa00000000000000'],
    [22050, '400dac44000000000000'],
    [32000, '400dfa00000000000000'],
    [44100, '400eac44000000000000'],
    [48000, '400ebb80000000000000'],
    [88200, '400fac44000000000000'],
    [96000, '400fbb80000000000000'],
    [192000, '4010bb80000000000000'],
  ];
  const hex = await page.evaluate(async (rates) => {
    const { extendedRateBytes } = await import('/src/audio/aiffEncoder.js');
    return rates.map((r) => [...extendedRateBytes(r)].map((b) => b.toString(16).padStart(2, '0')).join(''));
  }, cases.map(([rate]) => rate));
  expect(hex).toEqual(cases.map(([, bytes]) => bytes));
});

test('MP3 input samples are scaled by 32767 and clamped', async ({ page }) => {
  const values = await page.evaluate(async (samples) => {
    const { mp3Channel } = await import('/src/audio/pcm16.js');
    return [...mp3Channel(Float32Array.from(samples.map((s) => s ?? NaN)))];
  }, SAMPLES.map((s) => (Number.isNaN(s) ? null : s)));
  expect(values).toEqual(MP3_VALUES);
});

/** Encodes a tone in the page with `how` ('wav', 'aiff', 'mp3', 'mp3-segments'); answers the file's path. */
async function encodeTone(page, how, { channels, sampleRate, seconds = 2, name }) {
  const base64 = await page.evaluate(async ({ how, channels, sampleRate, seconds }) => {
    const length = Math.round(seconds * sampleRate);
    const buffer = new AudioBuffer({ numberOfChannels: channels, sampleRate, length });
    for (let c = 0; c < channels; c++) {
      const data = buffer.getChannelData(c);
      for (let i = 0; i < length; i++) data[i] = 0.5 * Math.sin((2 * Math.PI * (220 + 110 * c) * i) / sampleRate);
    }
    let blob;
    if (how === 'wav') blob = (await import('/src/audio/wavEncoder.js')).audioBufferToWav(buffer);
    else if (how === 'aiff') blob = (await import('/src/audio/aiffEncoder.js')).audioBufferToAIFF(buffer);
    else {
      await new Promise((resolve) => {
        const script = Object.assign(document.createElement('script'), { src: '/vendor/lame.min.js', onload: resolve });
        document.head.append(script);
      });
      const mp3 = await import('/src/audio/mp3OffThread.js');
      blob = await mp3.encodeMp3OffThread(buffer, '/vendor/lame.min.js', how === 'mp3-segments' ? 3 : 1);
    }
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }, { how, channels, sampleRate, seconds });
  return writeScratch(name, base64);
}

test('the produced files decode with their channels, rate and length', async ({ page }) => {
  const cases = [
    // how, channels in, rate, codec, channels out
    ['wav', 2, 44100, 'pcm_s16le', 2],
    ['wav', 1, 22050, 'pcm_s16le', 1],
    ['aiff', 2, 96000, 'pcm_s16be', 2],
    ['aiff', 1, 8000, 'pcm_s16be', 1],
    ['mp3', 2, 44100, 'mp3', 2],
    ['mp3', 1, 48000, 'mp3', 1],
    ['mp3', 3, 44100, 'mp3', 2], // the MP3 encoder takes at most two channels
  ];
  for (const [how, channels, rate, codec, outChannels] of cases) {
    const name = `${how}-${channels}-${rate}.${how === 'aiff' ? 'aiff' : how.slice(0, 3)}`;
    const file = probe(await encodeTone(page, how, { channels, sampleRate: rate, name }));
    expect(file, name).toMatchObject({ codec, channels: outChannels, rate });
    // MP3 adds the encoder's delay and padding: at most two frames.
    expect(file.seconds, name).toBeGreaterThanOrEqual(2);
    expect(file.seconds, name).toBeLessThanOrEqual(2 + (how === 'mp3' ? 2304 / rate : 0) + 1e-6);
    if (how === 'mp3') expect(file.bitRate, name).toBe(320000);
  }
});

test('MP3 encoded in segments side by side decodes like one encoder\'s stream', async ({ page }) => {
  const tone = { channels: 2, sampleRate: 44100, seconds: 12 };
  const whole = decodePcm(await encodeTone(page, 'mp3', { ...tone, name: 'whole.mp3' }));
  const joined = decodePcm(await encodeTone(page, 'mp3-segments', { ...tone, name: 'joined.mp3' }));
  expect(joined.length).toBe(whole.length);
  let signal = 0;
  let noise = 0;
  for (let i = 0; i < whole.length; i++) {
    signal += whole[i] ** 2;
    noise += (whole[i] - joined[i]) ** 2;
  }
  // A click or gap at a joint would stand out far above this.
  expect(10 * Math.log10(signal / Math.max(noise, 1))).toBeGreaterThan(60);
});

test('MP3 made by workers straight from a 16-bit WAV is byte for byte the MP3 of its decoded buffer', async ({ page }) => {
  const rate = await page.evaluate(async () => {
    const context = new AudioContext();
    await context.close();
    return context.sampleRate;
  });
  for (const [channels, workers] of [[2, 1], [2, 3], [1, 3], [3, 2]]) {
    const what = `${channels} channel(s), ${workers} worker(s)`;
    const wav = readFileSync(makeAudio({ seconds: 2, tone: 'noise', channels, rate }).path);
    await page.route('**/fixture.wav', (route) => route.fulfill({ body: wav, contentType: 'audio/wav' }));
    const got = await page.evaluate(async (workers) => {
      await new Promise((resolve) => {
        const script = Object.assign(document.createElement('script'), { src: '/vendor/lame.min.js', onload: resolve });
        document.head.append(script);
      });
      const mp3 = await import('/src/audio/mp3OffThread.js');
      const { decodeStem, directStemLayout } = await import('/src/audio/stemDecoder.js');
      const file = await (await fetch('/fixture.wav')).blob();
      const context = new AudioContext();
      const layout = await directStemLayout(file, context.sampleRate);
      const buffer = await decodeStem(context, file);
      await context.close();
      const bytesOf = async (blob) => new Uint8Array(await blob.arrayBuffer());
      const fromFile = await bytesOf(await mp3.encodeWavFileMp3OffThread(file, layout, '/vendor/lame.min.js', workers));
      const fromBuffer = await bytesOf(await mp3.encodeMp3OffThread(buffer, '/vendor/lame.min.js', workers));
      return { size: fromFile.length, same: fromFile.length === fromBuffer.length && fromFile.every((b, i) => b === fromBuffer[i]) };
    }, workers);
    await page.unroute('**/fixture.wav');
    expect(got.size, what).toBeGreaterThan(2 * 35000);
    expect(got.same, what).toBe(true);
  }
});

test('when no worker can start, the page encodes the MP3 itself', async ({ page }) => {
  await page.route('**/src/workers/mp3EncoderWorker.js', (route) => route.fulfill({ status: 404 }));
  const warnings = [];
  page.on('console', (m) => m.type() === 'warning' && warnings.push(m.text()));
  const file = probe(await encodeTone(page, 'mp3-segments', { channels: 2, sampleRate: 44100, name: 'page.mp3' }));
  expect(file).toMatchObject({ codec: 'mp3', channels: 2, rate: 44100, bitRate: 320000 });
  expect(warnings.some((w) => w.includes('MP3 workers unavailable'))).toBe(true);
});

test('the MP3 worker pool: jobs queue for idle workers, each answer settles its own job, a failed worker is replaced', async ({ page }) => {
  // A stand-in worker: echoes its job's text after `ms`, or fails as the job says.
  await page.route('**/echo-worker.js', (route) => route.fulfill({
    contentType: 'text/javascript',
    body: `self.onmessage = ({ data }) => setTimeout(() => {
      if (data.fail === 'answer') self.postMessage({ job: data.job, error: 'no MP3' });
      else if (data.fail === 'throw') throw new Error('worker broke');
      else self.postMessage({ job: data.job, blob: new Blob([data.text + ' by ' + self.name]) });
    }, data.ms);`,
  }));
  const seen = await page.evaluate(async () => {
    const { Mp3WorkerPool } = await import('/src/audio/mp3WorkerPool.js');
    let made = 0;
    const Original = window.Worker;
    window.Worker = class extends Original {
      constructor(url) {
        made += 1;
        super(url, { name: `w${made}` });
      }
    };
    const pool = new Mp3WorkerPool('/echo-worker.js', 2);
    const settle = (promise) => promise.then((blob) => blob.text(), (error) => `rejected: ${error.message}`);
    const run = (jobs) => Promise.all(jobs.map((job) => settle(pool.encode(job))));
    // Two workers, five jobs: the slow first job keeps w1 busy while w2 takes the rest in turn.
    const queued = await run([{ text: 'a', ms: 300 }, { text: 'b', ms: 10 }, { text: 'c', ms: 10 }, { text: 'd', ms: 10 }, { text: 'e', ms: 10 }]);
    // A failure aborts its batch: the jobs that had not started never run.
    const stop = new AbortController();
    const aborted = await Promise.all([{ text: 'f', fail: 'answer', ms: 10 }, { text: 'g', ms: 100 }, { text: 'h', ms: 10 },
      { text: 'i', ms: 10 }].map((job) => settle(pool.encode(job, [], stop))));
    const thrown = await run([{ text: 'j', fail: 'throw', ms: 10 }, { text: 'k', ms: 10 }]);
    const after = await run([{ text: 'l', ms: 10 }, { text: 'm', ms: 10 }]);
    const madeBeforeEnd = made;
    pool.end();
    const ended = await run([{ text: 'n', ms: 10 }]);
    return { queued, aborted, thrown, after, madeBeforeEnd, ended, made };
  });
  expect(seen.queued).toEqual(['a by w1', 'b by w2', 'c by w2', 'd by w2', 'e by w2']);
  expect(seen.aborted).toEqual(['rejected: no MP3', 'g by w2', 'rejected: no MP3', 'rejected: no MP3']);
  expect(seen.thrown[0]).toMatch(/^rejected: .*worker broke/);
  expect(seen.thrown[1]).toMatch(/^k by w[2-4]$/);
  expect(seen.after.map((s) => s.replace(/w\d$/, 'w'))).toEqual(['l by w', 'm by w']);
  expect(seen.madeBeforeEnd).toBe(4); // w1 answered an error and w3 threw: each was replaced once
  expect(seen.ended).toEqual(['n by w5']);
});

test('WAV and AIFF made straight from a 16-bit WAV stem are byte for byte the files of its decoded buffer', async ({ page }) => {
  const rate = await page.evaluate(async () => {
    const context = new AudioContext();
    await context.close();
    return context.sampleRate;
  });
  const everyValue = (channels) => {
    // Every 16-bit value on each channel, the channels shifted against each other.
    const data = Buffer.alloc(65536 * channels * 2);
    for (let i = 0; i < 65536; i++) {
      for (let c = 0; c < channels; c++) data.writeInt16LE(((i + c * 9973) % 65536) - 32768, (i * channels + c) * 2);
    }
    return wavFile({ rate, channels, data, chunks: [['LIST', Buffer.alloc(27)]] });
  };
  const cases = [
    // [what, file, source kind, read straight from the file]
    ['stereo, from a Blob', everyValue(2), 'blob', true],
    ['mono, from an ArrayBuffer', everyValue(1), 'buffer', true],
    ['three channels, from a Blob', everyValue(3), 'blob', true],
    ['16-bit at another rate', wavFile({ rate: rate === 44100 ? 48000 : 44100, frames: 3000 }), 'blob', false],
    ['24-bit', wavFile({ rate, bits: 24, frames: 3000 }), 'blob', false],
  ];
  for (const [what, file, kind, direct] of cases) {
    await page.route('**/fixture.wav', (route) => route.fulfill({ body: file, contentType: 'audio/wav' }));
    const got = await page.evaluate(async (kind) => {
      const { stemFileToPcmFile } = await import('/src/audio/stemPcmFile.js');
      const { audioBufferToWav } = await import('/src/audio/wavEncoder.js');
      const { audioBufferToAIFF } = await import('/src/audio/aiffEncoder.js');
      const data = await (await fetch('/fixture.wav')).arrayBuffer();
      const context = new AudioContext();
      const decode = context.decodeAudioData.bind(context);
      let platformCalls = 0;
      const original = AudioContext.prototype.decodeAudioData;
      AudioContext.prototype.decodeAudioData = function counted(b) { platformCalls += 1; return original.call(this, b); };
      const bytesOf = async (blob) => new Uint8Array(await blob.arrayBuffer());
      const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
      try {
        const buffer = await decode(data.slice(0));
        const out = {};
        for (const [format, encode] of [['wav', audioBufferToWav], ['aiff', audioBufferToAIFF]]) {
          const source = kind === 'blob' ? new Blob([data]) : data.slice(0);
          const ours = await stemFileToPcmFile(source, format);
          const theirs = encode(buffer);
          out[format] = { type: ours.type, expectedType: theirs.type, same: same(await bytesOf(ours), await bytesOf(theirs)) };
        }
        return { ...out, platformCalls, frames: buffer.length };
      } finally {
        AudioContext.prototype.decodeAudioData = original;
        await context.close();
      }
    }, kind);
    await page.unroute('**/fixture.wav');
    for (const format of ['wav', 'aiff']) {
      expect(got[format].same, `${what}: ${format}`).toBe(true);
      expect(got[format].type, `${what}: ${format}`).toBe(got[format].expectedType);
    }
    expect(got.platformCalls, what).toBe(direct ? 0 : 2);
  }
});
