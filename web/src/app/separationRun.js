// Separation run members of the application object: the "Separate Stems" run from the signed-in
// check through upload, job and stem list to the drumless mix, the background fetch of the stems
// and the run-history record. Every write of a run's late work (fetches, history id) is checked
// against the run that is current then, so a later run never receives an earlier run's results.
import { getConfig } from '../api/config.js';
import { rewriteStemMap, rewriteToCdn } from '../demucs/separationRules.js';
import {
  DRUMLESS_SOURCES,
  INVALID_STEMS_MESSAGE,
  failureEventMessage,
  isUsableStemMap,
  missingMainStems,
  runDurationSeconds,
  wantsDrumlessMix,
} from './runRules.js';
import { blobsHaveByteStreams } from '../audio/framePieces.js';
import { holdLocalCopies, queueLocalCopy } from './localCopies.js';
import { fetchStemBlob, forgetStemFetches, holdStemFetches, startStemFetches } from './stemFetches.js';

const MODEL_ID = 'htdemucs_ft';
const PERCENT_TICK_MS = 300;
const USER_MENU_REFRESH_MS = 100;

// The run in progress or last started; each run is a fresh object compared by identity.
const CURRENT_RUN = Symbol('currentRun');

const byId = (id) => document.getElementById(id);
const errorText = (error) => (error && typeof error.message === 'string' ? error.message : String(error));

function setText(element, text) {
  if (element) element.textContent = text;
}

function showScreen(name) {
  for (const id of ['audioContainer', 'loadingContainer', 'stemsContainer']) {
    byId(id)?.classList.toggle('active', id === name);
  }
  byId('quillorbitApp')?.classList.toggle('processing', name === 'loadingContainer');
  document.querySelector('.main')?.classList.toggle('stems-active', name === 'stemsContainer');
}

/**
 * Points a stem's audio element at its local copy, unless it is playing (or about to): a new
 * source would stop it while its button still says "pause". A paused element keeps its place.
 * Where Blobs have no byte streams the element loads only the copy's metadata: there (WebKit) it
 * reads the whole copy through the page thread for that already, and reads it again for each
 * further preload, while with the metadata it starts playing at once.
 */
function useLocalCopy(audio, local) {
  if (!audio.paused) return; // the player switches it at its next start
  const at = audio.currentTime;
  audio.src = local;
  audio.preload = blobsHaveByteStreams() ? 'auto' : 'metadata';
  audio.load();
  if (at > 0) audio.currentTime = at;
}

function revokeAll(urls) {
  for (const url of Object.values(urls ?? {})) {
    if (typeof url === 'string' && url.startsWith('blob:')) URL.revokeObjectURL(url);
  }
}

/** The percentage label: creeps up by 0.5-2.5 every 300 ms to 100, independent of the job. */
function startPercentTimer() {
  const fill = byId('progressFill');
  const label = byId('loadingProgress');
  let percent = 0;
  const timer = setInterval(() => {
    percent = Math.min(100, percent + 0.5 + Math.random() * 2);
    if (fill) fill.style.width = `${percent}%`;
    setText(label, `Processing... ${Math.round(percent)}%`);
    if (percent >= 100) clearInterval(timer);
  }, PERCENT_TICK_MS);
  return () => clearInterval(timer);
}

/** Fetches one stem of `run` into memory and points its audio element at the local copy. */
async function preloadStem(app, run, name, url) {
  app.stemCache ??= {};
  app.stemBlobUrls ??= {};
  try {
    const bytes = await fetchStemBlob(url);
    if (app[CURRENT_RUN] !== run) return; // a later run owns the caches and the stem list now
    app.stemCache[name] = bytes;
    const local = URL.createObjectURL(bytes);
    const replaced = app.stemBlobUrls[name];
    app.stemBlobUrls[name] = local;
    const audio = byId(`stem-audio-${name}`);
    if (audio) queueLocalCopy(audio, local, useLocalCopy, () => app.stemBlobUrls?.[name] === local);
    if (replaced) URL.revokeObjectURL(replaced);
  } catch (error) {
    console.warn(`⚠️ Background fetch of the ${name} stem failed:`, errorText(error));
  }
}

/**
 * Mixes the drumless stem of `run` once its list is shown (the list does not wait for it) and
 * adds its card. A mix that ends after a later run or another stem map took over is dropped.
 */
async function mixDrumless(app, run) {
  const stems = app.stems;
  if (!wantsDrumlessMix(stems) || typeof app.generateDrumlessStem !== 'function') return;
  try {
    const drumless = await app.generateDrumlessStem();
    if (!drumless) return;
    if (app[CURRENT_RUN] !== run || app.stems !== stems) {
      URL.revokeObjectURL(drumless);
      return;
    }
    stems.drumless = drumless;
    // Asked for first, so that the new card's player waits for its turn to load the copy.
    const preloading = preloadStem(app, run, 'drumless', drumless);
    app.addDrumlessCard?.();
    await preloading;
  } catch (error) {
    console.warn('⚠️ Drumless mix failed:', errorText(error));
  }
}

async function recordRun(app, run) {
  const auth = globalThis.authManager;
  if (typeof auth?.recordQuillation !== 'function') return;
  const stems = app.stems;
  try {
    const duration = runDurationSeconds(
      app.pendingDuration,
      app.audioBuffer?.duration,
      byId('fileDuration')?.textContent,
    );
    const id = await auth.recordQuillation(app.pendingFilename || 'audio_track', app.pendingFileSize || 0, duration);
    const outputUrls = stems !== null && typeof stems === 'object' ? stems : null;
    await auth.updateQuillationStatus(id, 'completed', outputUrls);
    // A run started meanwhile owns currentQuillationId; this row stays recorded as completed.
    if (app[CURRENT_RUN] === run) app.currentQuillationId = id;
    setTimeout(() => globalThis.updateUserDropdown?.(), USER_MENU_REFRESH_MS);
  } catch (error) {
    console.warn('⚠️ Could not record the run in the history:', errorText(error));
  }
}

async function markRunFailed(app) {
  const id = app.currentQuillationId;
  const auth = globalThis.authManager;
  if (!id || typeof auth?.updateQuillationStatus !== 'function') return;
  try {
    await auth.updateQuillationStatus(id, 'failed');
  } catch (error) {
    console.warn('⚠️ Could not mark the run as failed:', errorText(error));
  }
}

export const separationRunMembers = {
  /** Runs one separation of the loaded song; answers when the run has ended, never rejects. */
  async processSeparation() {
    if (!this.audioBuffer && !this.originalFile) return;
    if (!globalThis.authManager?.isLoggedIn) {
      this.showMessage('Please sign in to continue', 'error');
      if (typeof globalThis.authUI?.show === 'function') globalThis.authUI.show('login');
      return;
    }

    const run = { ended: false };
    this[CURRENT_RUN] = run;
    // Cleared first, so that neither a failure nor a sub-separation can refer to an earlier run.
    this.currentQuillationId = null;
    this.originalUploadUrl = null;
    this.pendingFilename = this.originalFile?.name || 'audio_track';
    this.pendingFileSize = this.originalFile?.size || 0;
    this.stop();
    if (this.stemBlobUrls) {
      revokeAll(this.stemBlobUrls);
      this.stemBlobUrls = {};
    }
    forgetStemFetches();

    const studio = this.shouldUseStudioTheme();
    this.initializePsychedelicViz(studio);
    byId('loadingContainer')?.classList.toggle('studio-theme', studio);
    requestAnimationFrame(() => {
      if (!run.ended) showScreen('loadingContainer');
    });

    let releaseFetches = () => {};
    let releaseCopies = () => {};
    try {
      await this.separateStems();
      // Loading a copy into a media element can hold the page thread for long stretches: the
      // players take their local copies once the mix is done and every stem is in memory.
      releaseCopies = holdLocalCopies();
      // One request per stem for the mix, the list's players, the cache and the preload alike.
      // Where the mix sums its stems as they arrive (Blobs without byte streams), a drumless stem
      // to mix has its three stems fetched first, alone, as if the list waited for the mix; the
      // others follow once it is done.
      const stems = this.stems;
      if (wantsDrumlessMix(stems)) releaseFetches = holdStemFetches(DRUMLESS_SOURCES.map((name) => stems[name]));
      startStemFetches(stems);
      this.psychedelicViz?.stopProcessing();
      run.ended = true;
      showScreen('stemsContainer');
      await this.displayStems();
      this.showMessage('Separation complete!', 'success');
    } catch (error) {
      releaseFetches();
      releaseCopies();
      run.ended = true;
      this.showMessage(`Real AI processing failed: ${errorText(error)}`, 'error');
      await markRunFailed(this);
      this.psychedelicViz?.stopProcessing();
      showScreen('audioContainer');
      return;
    }

    // Recorded as the list shows, while the mix runs: the history keeps no local address.
    const mixed = mixDrumless(this, run);
    mixed.finally(() => {
      releaseFetches();
      this.preloadStemsInBackground().finally(releaseCopies);
    });
    await Promise.all([mixed, recordRun(this, run)]);
    const back = byId('backToAppContainer');
    if (back) back.style.display = 'block';
  },

  /** Uploads the song and runs the job, keeping the headline and percentage going. */
  async separateStems() {
    const headline = document.querySelector('#loadingContainer .loading-text');
    setText(headline, 'Uploading your audio...');
    const stopPercentTimer = startPercentTimer();
    let quillating = false;
    const onProgress = (event) => {
      if (!quillating && event?.progress > 10) {
        quillating = true;
        setText(headline, 'Quillating your audio...');
      }
      this.updateVisualizationProgress(event);
    };

    try {
      const quality = document.querySelector('input[name="quality"]:checked')?.value || 'high';
      const result = await this.demucsClient.processAudioFile(this.originalFile, MODEL_ID, onProgress, true, quality);
      const withWaveforms = !!(result?.stems && result.waveforms);
      const hasStemsMember = result !== null && typeof result === 'object' && 'stems' in result;
      const stems = this.transformStemUrls(hasStemsMember ? result.stems : result);
      if (!isUsableStemMap(stems)) throw new Error(INVALID_STEMS_MESSAGE);
      const missing = missingMainStems(stems);
      if (missing.length) console.warn(`⚠️ Separation delivered no ${missing.join(', ')} stem`);

      this.stems = stems;
      this.waveformData = withWaveforms ? result.waveforms : null;
      if (withWaveforms && typeof result.duration === 'number') this.pendingDuration = result.duration;
      // Every successful run names its own upload: the sub-separations send it as their source.
      this.originalUploadUrl = result.originalUploadUrl || this.demucsClient.originalUploadUrl || null;

      stopPercentTimer();
      const fill = byId('progressFill');
      if (fill) fill.style.width = '100%';
      setText(byId('loadingProgress'), 'Separation complete!');
      return stems;
    } catch (error) {
      stopPercentTimer();
      const message = errorText(error);
      this.showMessage(`Real AI processing failed: ${message}`, 'error');
      onProgress({ type: 'error', progress: 0, message: failureEventMessage(message) });
      throw error;
    }
  },

  /** Fetches every stem into memory and points its audio element at the local copy. */
  async preloadStemsInBackground() {
    const run = this[CURRENT_RUN];
    if (!this.stemCache) this.stemCache = {};
    if (!this.stemBlobUrls) this.stemBlobUrls = {};
    const entries = Object.entries(this.stems ?? {}).filter(([, url]) => typeof url === 'string' && url);
    await Promise.all(entries.map(([name, url]) => preloadStem(this, run, name, url)));
  },

  /** A copy of a stem map with every storage address moved to the CDN. */
  transformStemUrls(stems) {
    return rewriteStemMap(stems, getConfig().storageHosts, this.cloudfrontDomain);
  },

  /** One address moved from object storage to the CDN; anything else passes unchanged. */
  transformToCloudFront(url) {
    return rewriteToCdn(url, getConfig().storageHosts, this.cloudfrontDomain);
  },
};

/** The run's part of `resetApp`: its fields and the colours sub-separations give its screen. */
export const separationRunReset = {
  fields() {
    Object.assign(this, { stems: {}, waveformData: null, currentQuillationId: null, pendingFilename: null });
  },

  elements() {
    const fill = byId('progressFill');
    if (fill) {
      fill.style.removeProperty('background');
      fill.style.removeProperty('background-color');
      fill.style.width = '0%';
    }
    document.querySelector('#loadingContainer .loading-text')?.style.removeProperty('color');
  },
};
