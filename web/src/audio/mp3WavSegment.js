// MP3 of one segment of a 16-bit WAV file, straight from the file's bytes: each sample goes
// through a table to the encoder's input, so the output is the very one that decoding the file
// and encoding the decoded buffer gives, without the decoded buffer and its copies.
import { readFramePieces } from './framePieces.js';
import { encodeMp3Input, keptMp3Frames } from './mp3Encoder.js';
import { mp3InputTable } from './pcm16.js';
import { pcm16Words } from './pcmSamples.js';
import { releaseBytes } from './releaseBytes.js';

/**
 * Encodes frames `from` to `to` of a 16-bit WAV (a Blob or an ArrayBuffer, with the layout its
 * header reader gave) with `lame` (the lamejs namespace), and answers the frames the segment keeps.
 * At most two channels are encoded, as for a decoded buffer.
 */
export async function encodeWavSegmentMp3(lame, file, layout, { from, to, keepFrom, keepCount }) {
  const { channels, sampleRate, dataStart } = layout;
  const count = Math.min(channels, 2);
  const table = mp3InputTable();
  const left = new Int16Array(to - from);
  const right = count > 1 ? new Int16Array(to - from) : left;
  const second = count > 1 ? 1 : 0;
  const frameBytes = channels * 2;
  await readFramePieces(file, dataStart + from * frameBytes, dataStart + to * frameBytes, frameBytes, (bytes, first, frames) => {
    const words = pcm16Words(bytes, 0, frames * channels);
    for (let i = first, k = 0, end = first + frames; i < end; i += 1, k += channels) {
      left[i] = table[words[k]];
      right[i] = table[words[k + second]];
    }
  });
  const bytes = encodeMp3Input(lame, count, sampleRate, left, right);
  // An idle worker's collector may not run for a long time: give the input's memory back now.
  releaseBytes(left);
  releaseBytes(right);
  return keptMp3Frames(bytes, keepFrom, keepCount);
}
