// WAV writer: 16-bit little-endian PCM behind the 44-byte header, built in one allocation, or
// in parts across tasks for long audio on the page thread.
import { channelsOf, interleavedBlobInTasks, writeAscii, writeInterleaved } from './pcm16.js';

export const WAV_HEADER_BYTES = 44;

/** Writes the 44-byte header of a WAV file with `count` channels of `length` frames at `sampleRate`. */
function writeWavHeader(view, count, sampleRate, length) {
  const dataBytes = length * count * 2;
  writeAscii(view, 0, 'RIFF');
  view.setUint32(4, 36 + dataBytes, true);
  writeAscii(view, 8, 'WAVE');
  writeAscii(view, 12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, count, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * count * 2, true);
  view.setUint16(32, count * 2, true);
  view.setUint16(34, 16, true);
  writeAscii(view, 36, 'data');
  view.setUint32(40, dataBytes, true);
}

/** The WAV file of planar float `channels` (`length` frames at `sampleRate`) as an ArrayBuffer. */
export function encodeWav(channels, sampleRate, length) {
  const out = new ArrayBuffer(WAV_HEADER_BYTES + length * channels.length * 2);
  const view = new DataView(out);
  writeWavHeader(view, channels.length, sampleRate, length);
  writeInterleaved(view, WAV_HEADER_BYTES, channels, length, true);
  return out;
}

/** The same WAV file as a Blob ("audio/wav"), written in tasks short enough to keep the page responsive. */
export function encodeWavInTasks(channels, sampleRate, length) {
  const header = new ArrayBuffer(WAV_HEADER_BYTES);
  writeWavHeader(new DataView(header), channels.length, sampleRate, length);
  return interleavedBlobInTasks(header, channels, length, true, 'audio/wav');
}

/** An AudioBuffer as a WAV Blob of type "audio/wav". */
export function audioBufferToWav(buffer) {
  return new Blob([encodeWav(channelsOf(buffer), buffer.sampleRate, buffer.length)], { type: 'audio/wav' });
}

/** An AudioBuffer as the same WAV Blob, written in tasks short enough to keep the page responsive. */
export function audioBufferToWavInTasks(buffer) {
  return encodeWavInTasks(channelsOf(buffer), buffer.sampleRate, buffer.length);
}
