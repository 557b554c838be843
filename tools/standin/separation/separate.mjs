// The stand-in's "separation": filters that derive five audibly different stems from
// the song. Tools are run with argument vectors, never through a shell.
import { execFile } from 'node:child_process';
import { symlink } from 'node:fs/promises';
import path from 'node:path';
import { readFileHead, readWavHeader } from './wav.mjs';

export const STEM_NAMES = ['vocals', 'drums', 'bass', 'other', 'instrumental'];

const TOOL_TIMEOUT_MS = 5 * 60_000;
// Demuxers for the song formats the page accepts; anything else (playlists, concat
// lists) is refused, so a crafted upload cannot make the decoder open other files.
const SONG_DEMUXERS = 'wav,w64,aiff,flac,mp3,ogg,mov,mp4,m4a,3gp,3g2,mj2,aac';
const PCM_OUT = ['-c:a', 'pcm_s16le', '-ar', '44100', '-ac', '2', '-flags', '+bitexact', '-fflags', '+bitexact',
  '-map_metadata', '-1', '-f', 'wav', '-y'];

// sox effects applied to the decoded song (44.1 kHz, 16-bit, stereo) for each filtered
// stem. Band-passes are a high-pass then a low-pass: sox's one-step band-pass inverts
// polarity, which would break the instrumental's subtraction. "-t" is a transition width in Hz.
const MID = ['remix', '1v0.5,2v0.5'];
const SOX_EFFECTS = {
  vocals: [...MID, 'sinc', '-t', '100', '300', 'sinc', '-3400', '-t', '100', 'channels', '2'], // the centre's voice band
  drums: ['sinc', '-t', '1000', '4000', 'compand', '0.001,0.05', '6:-40,-20,-10', '-4'], // attacks and cymbals
  bass: ['sinc', '-150', '-t', '50'],
  // the centre from 150 Hz to 5 kHz without the voice band
  other: [...MID, 'sinc', '-t', '50', '150', 'sinc', '-5000', '-t', '100', 'sinc', '-t', '100', '3400-300', 'channels', '2'],
};

export class ToolError extends Error {}

// First bytes of the formats sox decodes quickly; everything else goes to ffmpeg.
const SOX_TYPES = [
  ['wav', (b) => b.toString('latin1', 0, 4) === 'RIFF' && b.toString('latin1', 8, 12) === 'WAVE'],
  ['aiff', (b) => b.toString('latin1', 0, 4) === 'FORM' && /^AIF[FC]$/.test(b.toString('latin1', 8, 12))],
  ['flac', (b) => b.toString('latin1', 0, 4) === 'fLaC'],
  ['ogg', (b) => b.toString('latin1', 0, 4) === 'OggS'],
  ['mp3', (b) => b.toString('latin1', 0, 3) === 'ID3' || (b[0] === 0xff && (b[1] & 0xe0) === 0xe0)],
];

/** The sox type for a song's first bytes, or null. */
export function soxTypeOf(head) {
  return SOX_TYPES.find(([, matches]) => head.length >= 12 && matches(head))?.[0] ?? null;
}

/** Runs a tool with an argument vector; rejects with a ToolError carrying its last error line. */
export function run(tool, args, signal) {
  return new Promise((resolve, reject) => {
    execFile(tool, args, { signal, timeout: TOOL_TIMEOUT_MS, maxBuffer: 1 << 20 }, (error, _out, stderr) => {
      if (error) reject(new ToolError(`${tool} failed: ${String(stderr).trim().split('\n').pop() || error.message}`));
      else resolve();
    });
  });
}

/**
 * Decodes any accepted song into 44.1 kHz 16-bit stereo PCM: sox for the formats it
 * reads (fast to start), ffmpeg for the rest and for whatever sox refuses. It links the song
 * into `workDir` as input.<type>, so `out` must be named otherwise.
 */
export async function decodeSong(songFile, out, workDir, signal) {
  const type = soxTypeOf(await readFileHead(songFile, 12));
  if (type) {
    // sox treats names ending in .m3u or .pls as playlists whatever the type, so it only
    // ever sees a link with a name of our own.
    const link = path.join(workDir, `input.${type}`);
    await symlink(songFile, link);
    try {
      await run('sox', ['-D', '-V1', '-t', type, link, '-b', '16', '-r', '44100', '-c', '2', '-t', 'wav', out], signal);
      return;
    } catch (error) {
      if (signal?.aborted) throw error;
    }
  }
  try {
    await run('ffmpeg', ['-nostdin', '-v', 'error', '-protocol_whitelist', 'file', '-format_whitelist', SONG_DEMUXERS,
      '-i', songFile, '-map', '0:a:0', '-vn', ...PCM_OUT, out], signal);
  } catch (error) {
    if (signal?.aborted) throw error;
    throw new Error('The uploaded file could not be decoded as audio (supported: WAV, AIFF, FLAC, MP3, OGG, M4A)');
  }
}

/**
 * Separates the song file into WAV stems in `workDir`; `onStage(description, progress)`
 * follows the steps. Answers {files: name -> path, duration}.
 */
export async function separateSong(songFile, workDir, { signal, onStage = () => {} } = {}) {
  onStage('Loading audio', 10);
  const song = path.join(workDir, 'song.wav');
  await decodeSong(songFile, song, workDir, signal);
  const { frames, sampleRate } = await readWavHeader(song);
  if (frames === 0) throw new Error('The uploaded audio contains no samples');

  const files = Object.fromEntries(STEM_NAMES.map((name) => [name, path.join(workDir, `${name}.wav`)]));
  // The filters are independent of each other, so they run side by side.
  let done = 0;
  onStage('Separating stems', 20);
  await Promise.all(Object.entries(SOX_EFFECTS).map(async ([name, effects]) => {
    await run('sox', ['-D', '-V1', song, '-b', '16', files[name], ...effects], signal);
    done += 1;
    onStage(`Separated ${done} of ${STEM_NAMES.length} stems`, 20 + 14 * done);
  }));
  // The instrumental is the song with the vocal stem taken out, sample by sample.
  await run('sox', ['-D', '-V1', '-M', song, files.vocals, '-b', '16', files.instrumental, 'remix', '1,3v-1', '2,4v-1'], signal);
  onStage(`Separated ${STEM_NAMES.length} of ${STEM_NAMES.length} stems`, 20 + 14 * STEM_NAMES.length);
  return { files, duration: frames / sampleRate };
}
