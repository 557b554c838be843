// Drumless mix member of the application object: vocals + bass + ensemble summed on the page,
// kept from clipping, stored as a local WAV with its own waveform levels.
import { withDecodingContext } from '../audio/decodingContext.js';
import { computeLevels, computeLevelsInTasks } from '../audio/levels.js';
import { mixInTasks } from '../audio/mixdown.js';
import { decodeStem, openStem } from '../audio/stemDecoder.js';
import { encodeWavInTasks } from '../audio/wavEncoder.js';
import { fetchStemBlob } from './stemFetches.js';

const DRUMLESS_SOURCES = ['vocals', 'bass', 'other'];
const DRUMLESS_LEVELS = 200;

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
    try {
      // Each stem is read straight from its file while summing where it can be: only the sum is held.
      const { sampleRate, sources } = await withDecodingContext(async (context) => ({
        sampleRate: context.sampleRate,
        sources: await Promise.all(DRUMLESS_SOURCES.map(async (name) => openStem(context, await fetchStemBlob(stems[name])))),
      }));
      const { channels } = await mixInTasks(sources);
      sources.length = 0;
      const length = channels[0]?.length ?? 0;
      const wav = await encodeWavInTasks(channels, sampleRate, length);
      const levels = await computeLevelsInTasks(channels[0] ?? new Float32Array(0), DRUMLESS_LEVELS);
      if (this.waveformData === waveformsAtStart) {
        this.waveformData ??= {};
        this.waveformData.drumless = levels;
      }
      return URL.createObjectURL(wav);
    } catch (error) {
      console.error('Error generating drumless stem:', error);
      return null;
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
