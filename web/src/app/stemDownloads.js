// Download members of the application object: the per-stem download formats, the encoders
// and the download of one stem (cache or fetch, decode, encode, save through a link).
import { getConfig } from '../api/config.js';
import { audioBufferToAIFF } from '../audio/aiffEncoder.js';
import { encodeMp3OffThread } from '../audio/mp3OffThread.js';
import { stemFileToMp3 } from '../audio/stemMp3.js';
import { stemFileToPcmFile } from '../audio/stemPcmFile.js';
import { audioBufferToWav } from '../audio/wavEncoder.js';
import { holdMotion } from '../shell/restingMotion.js';
import { saveBlobAs } from './linkDownload.js';
import { holdLocalCopies } from './localCopies.js';
import { setButtonIcon } from './stemCards.js';
import { fetchStemBlob } from './stemFetches.js';
import { STEM_NAMES, stemFileName } from './stemTable.js';

/** File extension of each encoder's Blob type: an MP3 without lamejs is saved as WAV. */
const EXTENSION_OF_TYPE = { 'audio/wav': 'wav', 'audio/aiff': 'aiff', 'audio/mpeg': 'mp3' };

function downloadButtonOf(name) {
  return [...document.querySelectorAll('[data-action="download"]')].find((el) => el.dataset.stem === name);
}

export const stemDownloadsMembers = {
  /** Sets every stem's download format back to WAV. */
  updateStemFormats() {
    this.stemFormats ??= {};
    for (const name of STEM_NAMES) this.stemFormats[name] = 'wav';
  },

  /** Keeps the format chosen in a stem's selector. */
  setDownloadFormat(name, format) {
    this.stemFormats ??= {};
    this.stemFormats[name] = format;
  },

  /** An AudioBuffer as a 16-bit PCM WAV Blob ("audio/wav"). */
  audioBufferToWav(buffer) {
    return audioBufferToWav(buffer);
  },

  /** An AudioBuffer as a 16-bit PCM AIFF Blob ("audio/aiff"). */
  audioBufferToAIFF(buffer) {
    return audioBufferToAIFF(buffer);
  },

  /** An AudioBuffer as a 320 kbit/s MP3 Blob, encoded in a worker; the WAV Blob without lamejs. */
  async audioBufferToMP3(buffer) {
    await globalThis.quillVendorScripts?.lamejs;
    return encodeMp3OffThread(buffer, getConfig().lamejsUrl);
  },

  /** Downloads one stem in its chosen format (MP3 for a stem without one). */
  async downloadStemDirect(name, url) {
    const format = this.stemFormats?.[name] ?? 'mp3';
    const button = downloadButtonOf(name);
    if (button?.disabled) return;
    if (button) {
      setButtonIcon(button, 'downloading');
      button.disabled = true;
    }
    this.showMessage(`Preparing ${String(format).toUpperCase()} download...`, 'info');
    // Every animation holds still meanwhile: a window drawn without a GPU spends cores on each
    // moving frame, which the MP3 workers need. No player takes its local copy meanwhile either.
    const releaseMotion = holdMotion();
    const releaseCopies = holdLocalCopies();
    try {
      const file = this.stemCache?.[name] ?? await fetchStemBlob(url);
      // The same files as the encoder members give: MP3 in workers, WAV and AIFF in short tasks.
      let blob;
      if (format === 'mp3') {
        await globalThis.quillVendorScripts?.lamejs;
        blob = await stemFileToMp3(file, getConfig().lamejsUrl);
      } else {
        blob = await stemFileToPcmFile(file, format === 'aiff' ? 'aiff' : 'wav');
      }
      const fileName = stemFileName(name, EXTENSION_OF_TYPE[blob.type] ?? 'wav');
      if (this.isCapacitoriOS?.() && navigator.share) {
        await navigator.share({ files: [new File([blob], fileName, { type: blob.type })] });
      } else {
        saveBlobAs(blob, fileName);
      }
    } catch (error) {
      console.error(`Error downloading ${name}:`, error);
    } finally {
      releaseMotion();
      releaseCopies();
      if (button) {
        setButtonIcon(button, 'download');
        button.disabled = false;
      }
    }
  },
};
