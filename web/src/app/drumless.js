// Drumless mix member of the application object: vocals + bass + ensemble summed on the page,
// kept from clipping, stored as a local WAV with its own waveform levels.
import { ArrivingFile } from '../audio/arrivingFile.js';
import { withDecodingContext } from '../audio/decodingContext.js';
import { computeLevels } from '../audio/levels.js';
import { mixWavInTasks } from '../audio/mixdown.js';
import { decodeStem, openStem } from '../audio/stemDecoder.js';
import { holdLocalCopies } from './localCopies.js';
import { DRUMLESS_SOURCES } from './runRules.js';
import { fetchStemArriving, fetchStemBlob, holdStemFetches, rememberStemBlob } from './stemFetches.js';

const DRUMLESS_LEVELS = 200;

/**
 * The mix of the stem files that `files` promise as {wav, levels}; null when an ArrivingFile
 * among them turned out longer than announced.
 */
async function mixStems(files) {
  const { sampleRate, sources } = await withDecodingContext(async (context) => ({
    sampleRate: context.sampleRate,
    sources: await Promise.all(files.map(async (file) => {
      const source = await file;
      return openStem(context, source instanceof ArrivingFile && source.size === null ? await source.arrayBuffer() : source);
    })),
  }));
  const mixed = await mixWavInTasks(sources, sampleRate, DRUMLESS_LEVELS);
  for (const { file } of sources) {
    if (file instanceof ArrivingFile && await file.settled() !== file.size) return null;
  }
  return mixed;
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
    // arrives (only a window of the sum is held), and other stems are fetched and Blobs made once
    // the mix is done: each would take the page thread from it. A body longer than its announced
    // length is summed again from its Blob.
    const releaseFetches = holdStemFetches(DRUMLESS_SOURCES.map((name) => stems[name]));
    const releaseCopies = holdLocalCopies();
    try {
      let mixed = await mixStems(DRUMLESS_SOURCES.map((name) => fetchStemArriving(stems[name])));
      if (!mixed) {
        releaseFetches();
        mixed = await mixStems(DRUMLESS_SOURCES.map((name) => fetchStemBlob(stems[name])));
      }
      const { wav, levels } = mixed;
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
