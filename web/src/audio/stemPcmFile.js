// The WAV or AIFF file of a fetched stem. A 16-bit WAV at the decoding rate is rewritten straight
// from its bytes: each sample goes through a table to the very word that decoding the stem and
// encoding the decoded buffer writes, so the file is the same, without the decoded buffer, its
// fresh memory and its two passes. Any other stem is decoded and its buffer encoded.
import { AIFF_HEADER_BYTES, audioBufferToAiffInTasks, writeAiffHeader } from './aiffEncoder.js';
import { withDecodingContext } from './decodingContext.js';
import { readFramePieces } from './framePieces.js';
import { fileWordTable } from './pcm16.js';
import { pcm16Words } from './pcmSamples.js';
import { decodeStem, directStemLayout } from './stemDecoder.js';
import { WAV_HEADER_BYTES, audioBufferToWavInTasks, writeWavHeader } from './wavEncoder.js';

const FORMATS = {
  wav: { type: 'audio/wav', headerBytes: WAV_HEADER_BYTES, writeHeader: writeWavHeader, littleEndian: true },
  aiff: { type: 'audio/aiff', headerBytes: AIFF_HEADER_BYTES, writeHeader: writeAiffHeader, littleEndian: false },
};

/**
 * A 16-bit WAV held in a Blob or an ArrayBuffer (`layout` as its header reader gave it) as the
 * Blob of the "wav" or "aiff" file that its decoded buffer would give, written a slice per task.
 */
export async function rewriteWavStem(file, layout, format) {
  const { type, headerBytes, writeHeader, littleEndian } = FORMATS[format];
  const { channels, sampleRate, frames, dataStart } = layout;
  const header = new ArrayBuffer(headerBytes);
  writeHeader(new DataView(header), channels, sampleRate, frames);
  const parts = [header];
  const table = fileWordTable(littleEndian);
  let scratch = new Uint16Array(0); // written again for every part: the Blob copies it
  const frameBytes = channels * 2;
  await readFramePieces(file, dataStart, dataStart + frames * frameBytes, frameBytes, (bytes, first, count) => {
    const length = count * channels;
    const words = pcm16Words(bytes, 0, length);
    if (scratch.length < length) scratch = new Uint16Array(length);
    for (let k = 0; k < length; k++) scratch[k] = table[words[k]];
    parts.push(new Blob([scratch.subarray(0, length)]));
  });
  return new Blob(parts, { type });
}

/** The "wav" or "aiff" Blob of a stem file (a Blob or an ArrayBuffer) at the decoding rate. */
export function stemFileToPcmFile(file, format) {
  return withDecodingContext(async (context) => {
    const layout = await directStemLayout(file, context.sampleRate);
    if (layout) return rewriteWavStem(file, layout, format);
    const buffer = await decodeStem(context, file);
    return format === 'aiff' ? audioBufferToAiffInTasks(buffer) : audioBufferToWavInTasks(buffer);
  });
}
