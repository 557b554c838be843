// Drumless mix member of the application object: vocals + bass + ensemble summed on the page,
// kept from clipping, stored as a local WAV with its own waveform levels.
import { ArrivingFile } from '../audio/arrivingFile.js';
import { withDecodingContext } from '../audio/decodingContext.js';
import { computeLevels, computeLevelsInTasks } from '../audio/levels.js';
import { mixInTasks } from '../audio/mixdown.js';
import { decodeStem, openStem } from '../audio/stemDecoder.js';
import { encodeWavInTasks } from '../audio/wavEncoder.js';
import { holdLocalCopies } from './localCopies.js';
import { DRUMLESS_SOURCES } from './runRules.js';
import { fetchStemArriving, fetchStemBlob, holdStemFetches, rememberStemBlob } from './stemFetches.js';

const DRUMLESS_LEVELS = 200;

/**
 * The summed channels (their `sampleRate` attached) of the stem files that `files` promise; null
 * when an ArrivingFile among them turned out longer than announced.
 */
async function mixStems(files) {
  const { sampleRate, sources } = await withDecodingContext(async (context) => ({
    sampleRate: context.sampleRate,
    sources: await Promise.all(files.map(async (file) => {
      const source = await file;
      return openStem(context, source instanceof ArrivingFile && source.size === null ? await source.arrayBuffer() : source);
    })),
  }));
  const { channels } = await mixInTasks(sources);
  for (const { file } of sources) {
    if (file instanceof ArrivingFile && await file.settled() !== file.size) return null;
  }
  return Object.assign(channels, { sampleRate });
}

export const drumlessMembers = {
  /** Mixes the drumless stem; answers its object address, or null when it cannot be made. */
  async generateDrumlessStem() {
    const stems = this.stems ?? {};
    if (!DRUMLESS_SOURCES.every((name) => stems[name])) {
      console.log('Cannot generate drumless stem - missing required stems');
      return null;
    }
    // The levels belong to the run whose waveform data was current when the mix began.
    const waveformsAtStart = this.waveformData;
    // Where Blobs read at memory speed, the mix reads its stems' Blobs. Elsewhere each read of a
    // Blob passes through the page thread, so each stem is summed straight from its body as it
    // arrives (only the sum is held), and other stems are fetched and Blobs made once the mix is
    // done: each would take the page thread from it. A body longer than its announced length is
    // summed again from its Blob.
    const releaseFetches = holdStemFetches(DRUMLESS_SOURCES.map((name) => stems[name]));
    const releaseCopies = holdLocalCopies();
    try {
      let channels = await mixStems(DRUMLESS_SOURCES.map((name) => fetchStemArriving(stems[name])));
      if (!channels) {
        releaseFetches();
        channels = await mixStems(DRUMLESS_SOURCES.map((name) => fetchStemBlob(stems[name])));
      }
      const { sampleRate } = channels;
      const length = channels[0]?.length ?? 0;
      const wav = await encodeWavInTasks(channels, sampleRate, length);
      const levels = await computeLevelsInTasks(channels[0] ?? new Float32Array(0), DRUMLESS_LEVELS);
      if (this.waveformData === waveformsAtStart) {
        this.waveformData ??= {};
        this.waveformData.drumless = levels;
      }
      const url = URL.createObjectURL(wav);
      rememberStemBlob(url, wav); // its askers take the Blob itself instead of reading it back
      return url;
    } catch (error) {
      console.error('Error generating drumless stem:', error);
      return null;
    } finally {
      releaseFetches();
      releaseCopies();
    }
  },

  /** Fetches a whole file (shared with the other askers) and decodes it in `audioContext`; rejects on network or decode failure. */
  async fetchAndDecodeAudio(audioContext, url) {
    return decodeStem(audioContext, await fetchStemBlob(url));
  },

  /** The 200 waveform levels of a buffer's first channel. */
  generateWaveformData(audioBuffer) {
    return computeLevels(audioBuffer.getChannelData(0), DRUMLESS_LEVELS);
  },
};
