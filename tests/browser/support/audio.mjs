// Small audio fixtures made with sox (ffmpeg for M4A) on first use, cached by their
// parameters in a temporary folder that lives as long as the test process.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const MIME_TYPES = {
  wav: 'audio/wav', aiff: 'audio/aiff', flac: 'audio/flac', mp3: 'audio/mpeg', ogg: 'audio/ogg', m4a: 'audio/mp4',
};

// sox synth arguments per tone; a number is a sine of that frequency.
const TONES = {
  mix: ['sine', '80', 'synth', '{s}', 'sine', 'mix', '1000', 'synth', '{s}', 'sine', 'mix', '8000'],
  noise: ['pinknoise'],
  silence: ['sine', '0', 'vol', '0'],
};

const tool = (name, args) => execFileSync(name, args, { timeout: 5 * 60_000, stdio: ['ignore', 'ignore', 'pipe'] });

let folder = null;
const made = new Map();

function fixtureFolder() {
  if (!folder) {
    folder = mkdtempSync(path.join(os.tmpdir(), 'quill-audio-'));
    process.once('exit', () => rmSync(folder, { recursive: true, force: true }));
  }
  return folder;
}

/**
 * Makes (once) an audio file and answers {path, name, type, size}. Options: format (wav,
 * aiff, flac, mp3, ogg, m4a), seconds, rate, channels, bits (PCM formats), tone (a
 * frequency in Hz, or 'mix' = 80 Hz + 1 kHz + 8 kHz, 'noise', 'silence'), name.
 */
export function makeAudio(options = {}) {
  const p = { format: 'wav', seconds: 1, rate: 44100, channels: 2, bits: 16, tone: 440, ...options };
  if (!MIME_TYPES[p.format]) throw new Error(`unknown fixture format ${p.format}`);
  const id = createHash('sha1').update(JSON.stringify(p)).digest('hex').slice(0, 12);
  const name = p.name ?? `fixture-${id}.${p.format}`;
  const file = path.join(fixtureFolder(), id, name);
  if (!made.has(file)) {
    // One folder per fixture, so each keeps the file name it was asked for.
    const dir = path.dirname(file);
    mkdirSync(dir, { recursive: true });
    const synth = typeof p.tone === 'number' ? ['sine', String(p.tone)] : TONES[p.tone];
    if (!synth) throw new Error(`unknown fixture tone ${p.tone}`);
    if (!(p.seconds >= 0)) throw new Error('fixture seconds must be 0 or more');
    // sox reads a synth length of 0 as "forever", so an empty file is a trimmed second.
    const length = String(p.seconds || 1);
    const effects = ['synth', length, ...synth.map((a) => a.replace('{s}', length)), 'gain', '-n', '-3',
      ...(p.seconds ? [] : ['trim', '0', '0'])];
    const pcm = path.join(dir, '.source.wav');
    tool('sox', ['-R', '-n', '-r', String(p.rate), '-c', String(p.channels), '-b', String(p.bits), pcm, ...effects]);
    if (p.format === 'm4a') {
      tool('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-i', pcm, '-c:a', 'aac', '-b:a', '128k', file]);
    } else if (['mp3', 'ogg'].includes(p.format)) {
      tool('sox', [pcm, file]);
    } else {
      tool('sox', [pcm, '-b', String(p.bits), file]);
    }
    rmSync(pcm);
    made.set(file, { path: file, name, type: MIME_TYPES[p.format], size: statSync(file).size });
  }
  return made.get(file);
}
