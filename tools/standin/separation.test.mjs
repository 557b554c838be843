// The separation itself: every accepted format decodes, every stem is a 44.1 kHz 16-bit
// stereo WAV derived from the song, and each stem takes its own part of the spectrum.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { makeAudio } from '../../tests/browser/support/audio.mjs';
import { computeLevels } from './separation/levels.mjs';
import { STEM_NAMES, separateSong } from './separation/separate.mjs';
import { parseWavHeader } from './separation/wav.mjs';

let work;
before(async () => {
  work = await mkdtemp(path.join(os.tmpdir(), 'quill-separation-'));
});
after(() => rm(work, { recursive: true, force: true }));

let runs = 0;
async function separate(file) {
  const dir = path.join(work, String(runs++));
  await rm(dir, { recursive: true, force: true });
  await import('node:fs/promises').then((fs) => fs.mkdir(dir));
  return separateSong(file, dir);
}

/** Root mean square of the first channel of a 16-bit WAV file. */
async function rms(file) {
  const buf = await readFile(file);
  const info = parseWavHeader(buf);
  let sum = 0;
  for (let i = 0; i < info.frames; i += 1) sum += (buf.readInt16LE(info.dataOffset + i * info.channels * 2) / 32768) ** 2;
  return Math.sqrt(sum / info.frames);
}

test('every accepted format gives five 44.1 kHz 16-bit stereo WAV stems of the song\'s length', async () => {
  const formats = [
    { format: 'wav', rate: 48000, channels: 1, bits: 24 },
    { format: 'aiff', rate: 22050 },
    { format: 'flac', bits: 24 },
    { format: 'mp3' },
    { format: 'ogg' },
    { format: 'm4a' },
  ];
  for (const options of formats) {
    const song = makeAudio({ ...options, seconds: 1, tone: 'mix' });
    const { files, duration } = await separate(song.path);
    assert.deepEqual(Object.keys(files), STEM_NAMES, options.format);
    assert.ok(Math.abs(duration - 1) < 0.1, `${options.format}: ${duration} s`);
    for (const name of STEM_NAMES) {
      const info = parseWavHeader(await readFile(files[name]));
      assert.deepEqual([info.format, info.sampleRate, info.bitsPerSample, info.channels, info.dataOffset],
        [1, 44100, 16, 2, 44], `${options.format} ${name}`);
      assert.ok(Math.abs(info.frames - duration * 44100) < 50, `${options.format} ${name}: ${info.frames} frames`);
    }
  }
});

test('each stem takes its own band of the song', async () => {
  // tone -> the stem that must be loudest among the four filtered stems
  const cases = [[80, 'bass'], [1000, 'vocals'], [9000, 'drums'], [200, 'other']];
  for (const [tone, loudest] of cases) {
    const song = makeAudio({ seconds: 1, tone });
    const { files } = await separate(song.path);
    const levels = Object.fromEntries(await Promise.all(STEM_NAMES.map(async (n) => [n, await rms(files[n])])));
    const ranked = ['vocals', 'drums', 'bass', 'other'].sort((a, b) => levels[b] - levels[a]);
    assert.equal(ranked[0], loudest, `${tone} Hz: ${JSON.stringify(levels)}`);
    assert.ok(levels[loudest] > 0.05 && levels[loudest] > 10 * levels[ranked[1]], `${tone} Hz: ${JSON.stringify(levels)}`);
  }
  // The instrumental is the song with the voice band taken out.
  const voice = await separate(makeAudio({ seconds: 1, tone: 1000 }).path);
  const bass = await separate(makeAudio({ seconds: 1, tone: 80 }).path);
  assert.ok(await rms(voice.files.instrumental) < 0.05 * await rms(voice.files.vocals));
  assert.ok(await rms(bass.files.instrumental) > 0.9 * await rms(bass.files.bass));
});

test('an undecodable or empty upload fails with a clear message', async () => {
  const junk = path.join(work, 'junk.wav');
  await writeFile(junk, 'this is not audio at all');
  await assert.rejects(separate(junk), /could not be decoded as audio/);
  const playlist = path.join(work, 'list.m3u8');
  await writeFile(playlist, `#EXTM3U\n#EXTINF:1,\n${makeAudio({ seconds: 1 }).path}\n`);
  await assert.rejects(separate(playlist), /could not be decoded as audio/);
  const empty = makeAudio({ seconds: 0 });
  await assert.rejects(separate(empty.path), /no samples/);
});

test('levels are block means of the first channel, divided by the loudest block', async () => {
  // 4 blocks of 2 frames, stereo; the second channel must not count.
  const samples = [[1000, 9], [-1000, 9], [2000, 9], [2000, 9], [0, 9], [0, 9], [-4000, 9], [4000, 9]];
  const header = Buffer.alloc(44);
  header.write('RIFF', 0); header.writeUInt32LE(36 + samples.length * 4, 4); header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16); header.writeUInt16LE(1, 20); header.writeUInt16LE(2, 22);
  header.writeUInt32LE(44100, 24); header.writeUInt32LE(44100 * 4, 28); header.writeUInt16LE(4, 32);
  header.writeUInt16LE(16, 34); header.write('data', 36); header.writeUInt32LE(samples.length * 4, 40);
  const data = Buffer.alloc(samples.length * 4);
  samples.forEach(([l, r], i) => { data.writeInt16LE(l, i * 4); data.writeInt16LE(r, i * 4 + 2); });
  const file = path.join(work, 'levels.wav');
  await writeFile(file, Buffer.concat([header, data]));
  assert.deepEqual(await computeLevels(file, 4), [0.25, 0.5, 0, 1]);

  const stemLevels = await computeLevels((await separate(makeAudio({ seconds: 1, tone: 'mix' }).path)).files.drums);
  assert.equal(stemLevels.length, 400);
  assert.equal(Math.max(...stemLevels), 1);
  assert.ok(stemLevels.every((l) => l >= 0 && l <= 1));
});
