// The song intake's decode chain, without DOM or application state: a file in, a buffer and what
// the caller needs to know about it out. A plain WAV at 44100 Hz and an AIFF the platform refuses
// are read piece by piece, a task each; everything else goes to the platform decoder.
import {
  BUFFER_RATE, aiffBufferFrames, aiffSourceFrames, fillAiffChannels, fillSyntheticPattern, planAiffBuffer, readAiffLayout,
} from './aiffHandDecoder.js';
import { readFramePieces } from './framePieces.js';
import { readHeaderSampleRate } from './headerSampleRate.js';
import { silentPlaceholder } from './placeholderLength.js';
import { inTasks } from './taskYield.js';
import { fillWavChannelsInTasks, readByteRange, readWavPcmLayout } from './wavPcmDecoder.js';

const HEAD_BYTES = 64 * 1024; // headers, rate fields and chunk lists of any ordinary file
const AIFF_EXTENSIONS = ['aiff', 'aif', 'aifc'];

/** True for the extensions the AIFF hand decoder takes. */
export function isAiffExtension(extension) {
  return AIFF_EXTENSIONS.includes(extension);
}

async function platformDecode(context, bytes) {
  try {
    return await context.decodeAudioData(bytes);
  } catch (error) {
    console.warn('🎵 Platform decoder refused the file:', error?.message ?? error);
    return null;
  }
}

/**
 * A plain WAV at the buffer rate, read in slices; null for any other file or when it fails. Its
 * length is told to `onDuration` (seconds) before the samples are read.
 */
async function readWavDirectly(file, head, onDuration) {
  const layout = readWavPcmLayout(head, file.size);
  if (!layout || layout.sampleRate !== BUFFER_RATE) return null;
  onDuration(layout.frames / BUFFER_RATE);
  try {
    const buffer = new AudioBuffer({ numberOfChannels: layout.channels, length: layout.frames, sampleRate: BUFFER_RATE });
    const targets = Array.from({ length: layout.channels }, (_, c) => buffer.getChannelData(c));
    await fillWavChannelsInTasks(file, layout, targets);
    return buffer;
  } catch (error) {
    console.warn('🎵 WAV not read directly:', error?.message ?? error);
    return null;
  }
}

/** The file's head, or the whole file for an AIFF whose COMM chunk lies beyond the head. */
async function readHead(file, extension) {
  const head = await readByteRange(file, 0, HEAD_BYTES);
  const beyond = isAiffExtension(extension) && file.size > head.length && !readAiffLayout(head, file.size).hasComm;
  return beyond ? readByteRange(file, 0, file.size) : head;
}

/**
 * Decodes a song with `context` (at 44100 Hz). Answers {headerRate, buffer}: the sample rate its
 * header states and the decoded buffer, or a null buffer when the platform refused the file. An
 * AIFF is offered to the platform by its head first, and whole only when the platform takes the
 * head: most platforms refuse AIFF outright, and the whole file is a long wait for that answer.
 * A plain WAV read directly tells `onDuration` its length in seconds (the buffer's duration to
 * be) as soon as its header is read.
 */
export async function decodeSong(file, extension, context, onDuration = () => {}) {
  const head = await readHead(file, extension);
  const headerRate = readHeaderSampleRate(head, extension);
  const direct = await readWavDirectly(file, head, onDuration);
  if (direct) return { headerRate, buffer: direct };
  if (isAiffExtension(extension) && file.size > head.length && !await platformDecode(context, head.slice().buffer)) {
    return { headerRate, buffer: null };
  }
  return { headerRate, buffer: await platformDecode(context, await file.arrayBuffer()) };
}

/**
 * Decodes an AIFF by hand into a 2-channel 44100 Hz buffer of at most `maxSeconds`, reading the
 * file piece by piece. Answers {buffer, duration, synthetic}: `duration` is the song's true length in
 * seconds, even when the buffer stops earlier; `synthetic` when the file had no readable sound.
 */
export async function decodeAiffByHand(file, maxSeconds) {
  const layout = readAiffLayout(await readHead(file, 'aiff'), file.size);
  const plan = planAiffBuffer(layout, maxSeconds);
  const buffer = silentPlaceholder(plan.length);
  const left = buffer.getChannelData(0);
  const right = buffer.getChannelData(1);
  let synthetic = layout.soundStart < 0;
  if (!synthetic) {
    try {
      const frameBytes = layout.channels * Math.ceil(layout.sampleSize / 8);
      const end = layout.soundStart + aiffSourceFrames(layout, plan.length) * frameBytes;
      await readFramePieces(file, layout.soundStart, end, frameBytes, (bytes, first, count) => {
        const { from, to } = aiffBufferFrames(layout, first, count);
        fillAiffChannels(bytes, layout, left, right, from, Math.min(to, plan.length), layout.soundStart + first * frameBytes);
      });
    } catch (error) {
      console.warn('🎵 AIFF sound data unreadable:', error);
      synthetic = true;
    }
  }
  if (synthetic) await inTasks(plan.length, (from, to) => fillSyntheticPattern(left, right, Math.random, from, to));
  return { buffer, duration: plan.duration, synthetic };
}
