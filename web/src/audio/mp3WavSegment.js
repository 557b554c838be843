// MP3 of one segment of a 16-bit WAV file, straight from the file's bytes: each sample goes
// through a table to the encoder's input, so the output is the very one that decoding the file
// and encoding the decoded buffer gives, without the decoded buffer and its copies.
import { readFramePieces } from './framePieces.js';
import { FRAME_SAMPLES, MP3_KBPS, keptMp3Frames, mp3Output } from './mp3Encoder.js';
import { mp3InputTable } from './pcm16.js';
import { pcm16Words } from './pcmSamples.js';

/**
 * Encodes frames `from` to `to` of a 16-bit WAV (a Blob or an ArrayBuffer, with the layout its
 * header reader gave) with `lame` (the lamejs namespace), and answers the frames the segment keeps.
 * At most two channels are encoded, as for a decoded buffer.
 */
export async function encodeWavSegmentMp3(lame, file, layout, { from, to, keepFrom, keepCount }) {
  const { channels, sampleRate, dataStart } = layout;
  const count = Math.min(channels, 2);
  const encoder = new lame.Mp3Encoder(count, sampleRate, MP3_KBPS);
  const output = mp3Output();
  const table = mp3InputTable();
  // Fed one MP3 frame at a time, the same blocks as a decoded buffer's encoding.
  const left = new Int16Array(FRAME_SAMPLES);
  const right = count > 1 ? new Int16Array(FRAME_SAMPLES) : left;
  const second = count > 1 ? 1 : 0;
  let filled = 0;
  const frameBytes = channels * 2;
  await readFramePieces(file, dataStart + from * frameBytes, dataStart + to * frameBytes, frameBytes, (bytes, first, frames) => {
    const words = pcm16Words(bytes, 0, frames * channels);
    for (let k = 0, end = frames * channels; k < end; k += channels) {
      left[filled] = table[words[k]];
      right[filled] = table[words[k + second]];
      filled += 1;
      if (filled === FRAME_SAMPLES) {
        output.keep(encoder.encodeBuffer(left, right));
        filled = 0;
      }
    }
  });
  if (filled > 0) output.keep(encoder.encodeBuffer(left.subarray(0, filled), right.subarray(0, filled)));
  output.keep(encoder.flush());
  return keptMp3Frames(output.bytes(), keepFrom, keepCount);
}
