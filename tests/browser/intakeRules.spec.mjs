// The intake's pure modules, imported in the page: header sample rates, the AIFF hand decoder,
// which files are taken, the detail texts and the waveform geometry.
import { aiffFile, extended80, flacHeader, id3Tag, mp3FrameHeader, wavFile } from './support/craftedAudio.mjs';
import { test, expect } from './support/standin.mjs';

const bytes = (buffer) => [...buffer];
const mp3 = (...parts) => Buffer.concat([...parts, Buffer.alloc(8)]);
const frame = mp3FrameHeader;

test.beforeEach(async ({ page }) => {
  await page.goto('/');
  await page.waitForFunction(() => window.app);
});

test('header sample rates', async ({ page }) => {
  const cases = [
    ['wav', 'fmt first', wavFile({ rate: 48000 }), 48000],
    ['wave', 'fmt after an odd-sized chunk (padded)', wavFile({ rate: 22050, chunks: [['LIST', Buffer.alloc(11)]] }), 22050],
    ['wav', 'fmt starting beyond the first 10 000 bytes', wavFile({ rate: 48000, chunks: [['JUNK', Buffer.alloc(10000)]] }), 44100],
    ['wav', 'cut inside the rate field', wavFile({ rate: 48000 }).subarray(0, 26), 44100],
    ['wav', 'not RIFF', Buffer.from('RIFX\0\0\0\0WAVEfmt '), 44100],
    ['aiff', 'COMM rate', aiffFile({ rate: 48000 }), 48000],
    ['aif', 'COMM rate field all zero', aiffFile({ rateBytes: Buffer.alloc(10) }), 0],
    ['aifc', 'cut inside COMM', aiffFile({ rate: 48000 }).subarray(0, 30), 44100],
    ['flac', '96 kHz STREAMINFO', flacHeader(96000), 96000],
    ['flac', 'cut before the rate', flacHeader(96000).subarray(0, 19), 44100],
    ['mp3', 'MPEG-1 48 kHz', mp3(frame({ rateIndex: 1 })), 48000],
    ['mp3', 'MPEG-2 24 kHz', mp3(frame({ version: 2, rateIndex: 1 })), 24000],
    ['mp3', 'MPEG-2.5 8 kHz', mp3(frame({ version: 0, rateIndex: 2 })), 8000],
    ['mp3', 'reserved version, layer, bitrate and rate skipped', mp3(
      frame({ version: 1 }), frame({ layer: 0 }), frame({ bitrateIndex: 15 }), frame({ rateIndex: 3 }),
      frame({ version: 2, rateIndex: 2 }),
    ), 16000],
    ['mp3', 'ID3v2 tag of cover-art size hiding a false sync', mp3(
      id3Tag(20000, { fill: Buffer.concat([Buffer.alloc(50), frame({ rateIndex: 2 })]) }), frame({ rateIndex: 1 }),
    ), 48000],
    ['mp3', 'no frame in the 10 000 bytes after the tag', mp3(id3Tag(100), Buffer.alloc(10000), frame({ rateIndex: 1 })), 44100],
    ['mp3', 'tag longer than the file', id3Tag(100).subarray(0, 50), 44100],
    ['ogg', 'no reader for the format', wavFile({ rate: 48000 }), 44100],
  ];
  const got = await page.evaluate((list) => list.map(([ext, , data]) => app.parseFileSampleRate(new Uint8Array(data).buffer, ext)),
    cases.map(([ext, what, data]) => [ext, what, bytes(data)]));
  cases.forEach(([ext, what, , rate], i) => expect(got[i], `${ext}: ${what}`).toBe(rate));
});

test('80-bit extended numbers', async ({ page }) => {
  const cases = [
    ['44100 as the format writes it', [0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0], 44100],
    ['48000', bytes(extended80(48000)), 48000],
    ['8000', bytes(extended80(8000)), 8000],
    ['zero', Array(10).fill(0), 0],
    ['infinity exponent', [0x7f, 0xff, 0x80, 0, 0, 0, 0, 0, 0, 0], 44100],
    ['negative', [0xc0, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0], -44100],
    ['11025.5 rounds up', [0x40, 0x0c, 0xac, 0x46, 0, 0, 0, 0, 0, 0], 11026],
    ['fewer than ten bytes', [0x40, 0x0e, 0xbb], 44100],
  ];
  const got = await page.evaluate((list) => list.map(([, b]) => [app.parseAIFFSampleRate(b), app.parseAIFFSampleRate(new Uint8Array(b).buffer)]), cases);
  cases.forEach(([what, , rate], i) => expect(got[i], what).toEqual([rate, rate]));
});

test('AIFF hand decoder: layout, buffer length and position mapping', async ({ page }) => {
  const ramp = (frames, channels) => {
    const out = Buffer.alloc(frames * channels * 2);
    for (let i = 0; i < frames * channels; i += 1) out.writeInt16BE(Math.floor(i / channels) * (i % channels ? -1 : 1), i * 2);
    return out;
  };
  const layouts = [
    ['plain 48 kHz stereo', aiffFile({ rate: 48000, frames: 100 }), { channels: 2, frames: 100, sampleRate: 48000, soundBytes: 400 }],
    ['COMM claims more than SSND holds', aiffFile({ frames: 0xffffffff, sound: Buffer.alloc(400) }), { frames: 100 }],
    ['SSND claims more than the file holds', aiffFile({ frames: 50, sound: Buffer.alloc(200), ssndDeclared: 1e9 }), { frames: 50, soundBytes: 200 }],
    ['zero rate is unknown', aiffFile({ rateBytes: Buffer.alloc(10), frames: 10 }), { sampleRate: 44100 }],
    ['rate above 768 kHz is unknown', aiffFile({ rate: 1_000_000, frames: 10 }), { sampleRate: 44100 }],
    ['negative rate is unknown', aiffFile({ rateBytes: Buffer.from([0xc0, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0]), frames: 10 }), { sampleRate: 44100 }],
    ['infinite rate is unknown', aiffFile({ rateBytes: Buffer.from([0x7f, 0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0]), frames: 10 }), { sampleRate: 44100 }],
    ['AIFC keeps the defaults', Buffer.concat([Buffer.from('FORM\0\0\0\x20AIFC', 'latin1'), aiffFile({ frames: 10 }).subarray(12)]), { hasComm: false, soundStart: -1 }],
  ];
  const got = await page.evaluate(async ({ layouts, files }) => {
    const m = await import('/src/audio/aiffHandDecoder.js');
    const layoutsOut = layouts.map(([, b]) => m.readAiffLayout(new Uint8Array(b)));
    const plans = [
      m.planAiffBuffer({ hasComm: true, frames: 48000, sampleRate: 48000 }, 1800),
      m.planAiffBuffer({ hasComm: true, frames: 0xffffffff, sampleRate: 1000 }, 1800),
      m.planAiffBuffer({ hasComm: true, frames: 0xffffffff, sampleRate: 1000 }, 300),
      m.planAiffBuffer({ hasComm: false, frames: 5, sampleRate: 44100 }, 1800),
    ];
    const fills = files.map(({ data, length }) => {
      const fileBytes = new Uint8Array(data);
      const layout = m.readAiffLayout(fileBytes);
      const left = new Float32Array(length);
      const right = new Float32Array(length);
      const filled = m.fillAiffChannels(fileBytes, layout, left, right);
      const pick = (arr) => [0, 1, 2, 10, 100, length - 1].map((i) => Math.round(arr[i] * 32768) + 0);
      return { filled, left: pick(left), right: pick(right) };
    });
    return { layouts: layoutsOut, plans, fills };
  }, {
    layouts: layouts.map(([w, b]) => [w, bytes(b)]),
    files: [
      { data: bytes(aiffFile({ rate: 48000, channels: 2, frames: 4800, sound: ramp(4800, 2) })), length: 4410 },
      { data: bytes(aiffFile({ rate: 22050, channels: 1, frames: 2205, sound: ramp(2205, 1) })), length: 4410 },
      { data: bytes(aiffFile({ rate: 44100, channels: 2, frames: 50, sound: ramp(50, 2) })), length: 4410 },
    ],
  });

  layouts.forEach(([what, , expected], i) => expect(got.layouts[i], what).toMatchObject(expected));
  // The duration stays the song's own; only the buffer stops at the cap.
  expect(got.plans).toEqual([
    { duration: 1, length: 44100 },
    { duration: 0xffffffff / 1000, length: 1800 * 44100 },
    { duration: 0xffffffff / 1000, length: 300 * 44100 },
    { duration: 30, length: 30 * 44100 },
  ]);
  // Buffer frame i takes source frame floor(i × rate ÷ 44100); the right channel is the inverted ramp.
  const at48k = [0, 1, 2, 10, 108, 4798];
  expect(got.fills[0]).toEqual({ filled: 4410, left: at48k, right: at48k.map((v) => -v || 0) });
  expect(got.fills[1]).toEqual({ filled: 4410, left: [0, 0, 1, 5, 50, 2204], right: [0, 0, 1, 5, 50, 2204] });
  expect(got.fills[2]).toEqual({ filled: 50, left: [0, 1, 2, 10, 0, 0], right: [0, -1, -2, -10, 0, 0] });
});

test('WAV files read directly: which ones, and their samples', async ({ page }) => {
  const pcm = (values, width) => {
    const out = Buffer.alloc(values.length * width);
    values.forEach((v, i) => (width === 1 ? out.writeUInt8(v, i) : out.writeIntLE(v, i * width, width)));
    return out;
  };
  const layouts = [
    ['16-bit stereo', wavFile({ frames: 10 }), { channels: 2, sampleRate: 44100, bytesPerSample: 2, float: false, dataStart: 44, frames: 10 }],
    ['extensible 24-bit mono at 48 kHz', wavFile({ extensible: true, bits: 24, channels: 1, rate: 48000, frames: 10 }), { channels: 1, sampleRate: 48000, bytesPerSample: 3, frames: 10 }],
    ['32-bit float', wavFile({ format: 3, bits: 32, frames: 10 }), { float: true, frames: 10 }],
    ['data claims more than the file holds', Buffer.concat([wavFile({ frames: 10 }).subarray(0, 40), Buffer.from([0xff, 0xff, 0xff, 0x7f]), Buffer.alloc(41)]), { frames: 10 }],
    ['ADPCM (format 2)', wavFile({ format: 2, frames: 10 }), null],
    ['64-bit float', wavFile({ format: 3, bits: 64, frames: 10 }), null],
    ['12-bit in a 16-bit container declared as 12', wavFile({ bits: 12, frames: 10 }), null],
    ['no sound data', wavFile({ frames: 0 }), null],
    ['RIFF but not WAVE', Buffer.concat([Buffer.from('RIFF\0\0\0\0AVI ', 'latin1'), Buffer.alloc(40)]), null],
  ];
  const fills = [
    ['8-bit unsigned', wavFile({ bits: 8, channels: 1, data: pcm([0, 128, 255, 64], 1) }), [-1, 0, 127 / 128, -0.5]],
    // 16-bit as the platform decoder scales it: negatives ÷ 32768, others × float32(1 / 32767)
    ['16-bit', wavFile({ channels: 1, data: pcm([-32768, 0, 32767, 16384, -16384], 2) }), [-1, 0, 1, 16384 * Math.fround(1 / 32767), -0.5]],
    ['24-bit', wavFile({ bits: 24, channels: 1, data: pcm([-8388608, 0, 8388607, -4194304], 3) }), [-1, 0, 8388607 / 8388608, -0.5]],
    ['32-bit', wavFile({ bits: 32, channels: 1, data: pcm([-2147483648, 0, 1073741824, -1073741824], 4) }), [-1, 0, 0.5, -0.5]],
    // a stereo file whose bytes start at an odd address (its left channel)
    ['16-bit stereo at an odd address', Buffer.concat([Buffer.alloc(1), wavFile({ data: pcm([-32768, 7, 32767, -1], 2) })]), [-1, 1], 1],
  ];
  const got = await page.evaluate(async ({ layouts, fills }) => {
    const m = await import('/src/audio/wavPcmDecoder.js');
    return {
      layouts: layouts.map((b) => m.readWavPcmLayout(new Uint8Array(b))),
      fills: fills.map(([b, skip]) => {
        const data = new Uint8Array(b).subarray(skip);
        const layout = m.readWavPcmLayout(data);
        const targets = Array.from({ length: layout.channels }, () => new Float32Array(layout.frames));
        m.fillWavChannels(data, layout, targets);
        return [...targets[0]];
      }),
    };
  }, { layouts: layouts.map(([, b]) => bytes(b)), fills: fills.map(([, b, , skip = 0]) => [bytes(b), skip]) });
  layouts.forEach(([what, , expected], i) => {
    if (expected === null) expect(got.layouts[i], what).toBeNull();
    else expect(got.layouts[i], what).toMatchObject(expected);
  });
  fills.forEach(([what, , expected], i) => expect(got.fills[i], what).toEqual(expected.map((v) => Math.fround(v))));
});

test('which files are taken, and the texts of their details', async ({ page }) => {
  const got = await page.evaluate(async () => {
    const files = await import('/src/audio/songFile.js');
    const text = await import('/src/audio/songDetailsText.js');
    const length = await import('/src/audio/placeholderLength.js');
    const taken = [
      ['Song.WAV', ''], ['take.aifc', ''], ['take.oga', ''], ['notes.txt', ''], ['RecordingOne', 'audio/x-whatever'],
      ['cover.png', 'image/png'], ['archive.tar.mp3', ''], ['song.mp4', ''],
    ].map(([name, type]) => [files.fileExtension(name), files.isAcceptedAudio(type, files.fileExtension(name))]);
    return {
      taken,
      times: [0, 59.9, 75.5, 600, 3600, NaN, Infinity, -3].map((s) => app.formatTime(s)),
      sizes: [5242880, 10485760, 0, 1048576 * 1.25].map(text.formatFileSize),
      rates: [[96000, 44100], [0, 44100], [-44100, 44100], [22050, 44100]].map(([h, b]) => text.formatSampleRate(h, b)),
      estimates: [[1048576, 1280], [10485760, 1280], [400e6, 1280], [400e6, 768]].map(([s, w]) => length.estimateFallbackSeconds(s, w)),
    };
  });
  expect(got.taken).toEqual([
    ['wav', true], ['aifc', true], ['oga', true], ['txt', false], ['recordingone', true],
    ['png', false], ['mp3', true], ['mp4', false],
  ]);
  expect(got.times).toEqual(['0:00', '0:59', '1:15', '10:00', '60:00', '0:00', '0:00', '0:00']);
  expect(got.sizes).toEqual(['5.0 MB', '10.0 MB', '0.0 MB', '1.3 MB']);
  expect(got.rates).toEqual(['96.0 kHz', '44.1 kHz', '44.1 kHz', '22.1 kHz']);
  expect(got.estimates[0]).toBe(30);
  expect(got.estimates[1]).toBeCloseTo(59.44, 2);
  expect(got.estimates.slice(2)).toEqual([1800, 300]);
});

test('waveform geometry: short buffers, placeholder bars and seek fractions', async ({ page }) => {
  const got = await page.evaluate(async () => {
    const g = await import('/src/waveform/previewGeometry.js');
    const extents = (samples, columns) => {
      const e = g.columnExtents(Float32Array.from(samples), columns);
      return { mins: [...e.mins], maxs: [...e.maxs] };
    };
    const outline = g.waveformOutline(g.columnExtents(new Float32Array(3), 800), 200, 100);
    const bars = g.placeholderBars(300, 100, () => 0.5);
    return {
      short: extents([0.5, -0.5, 0.25], 6),
      blocks: extents([1, -1, 0.5, -0.5, 0.1], 2),
      empty: extents([], 4),
      none: extents([0.5], 0),
      outlineFinite: [...outline.xs, ...outline.tops, ...outline.bottoms].every(Number.isFinite),
      outlineMiddle: [outline.tops[799], outline.bottoms[0]],
      barCount: bars.length,
      firstBars: bars.slice(0, 2),
      barsInside: bars.every((b) => b.y >= 0 && b.y + b.height <= 100),
      noBars: g.placeholderBars(2, 100).length,
      fractions: [[150, 100, 200], [50, 100, 200], [400, 100, 200], [150, 100, 0]].map(([x, l, w]) => g.seekFraction(x, l, w)),
    };
  });
  expect(got.short).toEqual({ mins: [0.5, -0.5, 0.25, 0, 0, 0], maxs: [0.5, -0.5, 0.25, 0, 0, 0] });
  expect(got.blocks).toEqual({ mins: [-1, -0.5], maxs: [1, 0.5] });
  expect(got.empty).toEqual({ mins: [0, 0, 0, 0], maxs: [0, 0, 0, 0] });
  expect(got.none).toEqual({ mins: [], maxs: [] });
  expect(got.outlineFinite).toBe(true);
  expect(got.outlineMiddle).toEqual([50, 50]);
  expect(got.barCount).toBe(100);
  for (const [key, value] of Object.entries({ x: 0, y: 25.5, width: 2.4, height: 49 })) {
    expect(got.firstBars[0][key], key).toBeCloseTo(value, 9);
  }
  expect(got.firstBars[1].x).toBe(3);
  expect(got.barsInside).toBe(true);
  expect(got.noBars).toBe(0);
  expect(got.fractions).toEqual([0.25, 0, 1, 0]);
});
