// Decoding of fetched stems. A 16-bit PCM WAV at the decoding context's rate is read directly,
// in slices, into a buffer: the very samples the platform decoder gives, without its one long
// task and its extra copies. Every other file goes to the platform decoder.
import { channelsOf } from './pcm16.js';
import { fillWavChannelsInTasks, readWavSourceLayout } from './wavPcmDecoder.js';

async function platformDecode(context, source) {
  return context.decodeAudioData(source instanceof ArrayBuffer ? source : await source.arrayBuffer());
}

/** The layout of a stem the direct reader takes at `sampleRate`, or null for the platform decoder. */
export async function directStemLayout(source, sampleRate) {
  const layout = await readWavSourceLayout(source);
  const plain16 = layout && !layout.float && layout.bytesPerSample === 2;
  return plain16 && layout.sampleRate === sampleRate ? layout : null;
}

/**
 * Decodes a stem's file (a Blob or an ArrayBuffer) into an AudioBuffer at `context`'s rate;
 * rejects when the platform decoder refuses the file, which also takes (detaches) an ArrayBuffer.
 */
export async function decodeStem(context, source) {
  const layout = await directStemLayout(source, context.sampleRate);
  if (!layout) return platformDecode(context, source);
  const buffer = new AudioBuffer({ numberOfChannels: layout.channels, length: layout.frames, sampleRate: layout.sampleRate });
  const targets = Array.from({ length: layout.channels }, (_, c) => buffer.getChannelData(c));
  await fillWavChannelsInTasks(source, layout, targets);
  return buffer;
}

/**
 * A stem file (a Blob, an ArrayBuffer or an ArrivingFile) made ready for summing at `context`'s
 * rate: {file, layout} for a file the direct reader takes (its samples are read later, straight
 * from its bytes, as they arrive), else the platform's decoded planar {channels}. Rejects as
 * decodeStem does.
 */
export async function openStem(context, source) {
  const layout = await directStemLayout(source, context.sampleRate);
  return layout ? { file: source, layout } : { channels: channelsOf(await platformDecode(context, source)) };
}
