// The application object: one `Quillorbit` instance, published as `window.app` by main.js.
// This file holds the class, its construction, the visualisation glue and `resetApp`. Every
// other member lives in one module per subsystem (songIntake.js, preview.js, separationRun.js,
// stemList.js, drumless.js, stemDownloads.js), each exporting a plain object of methods that is
// mixed into the prototype at the bottom of this file. To add a subsystem: create its module
// and add it to MEMBER_MODULES. Methods use `this`; member modules never import this file.
import { getConfig } from '../api/config.js';
import { UnavailableDemucsClient } from '../demucs/fallbackClient.js';
import { drumlessMembers } from './drumless.js';
import { loadedClasses } from './loadedClasses.js';
import { previewMembers } from './preview.js';
import { stageForDetails } from './progressStage.js';
import { separationRunMembers } from './separationRun.js';
import { songIntakeMembers } from './songIntake.js';
import { stemDownloadsMembers } from './stemDownloads.js';
import { stemListMembers } from './stemList.js';
import { subSeparationMembers } from './subSeparation.js';

const MEMBER_MODULES = [
  songIntakeMembers,
  previewMembers,
  separationRunMembers,
  stemListMembers,
  drumlessMembers,
  stemDownloadsMembers,
  subSeparationMembers,
];

const STEM_NAMES = ['vocals', 'drums', 'bass', 'other', 'instrumental'];

function createSeparationClient() {
  const ClientClass = loadedClasses.CloudDemucsClient;
  if (!ClientClass) {
    console.warn('CloudDemucsClient class not available');
    return new UnavailableDemucsClient();
  }
  try {
    return new ClientClass();
  } catch (error) {
    console.error('Error initializing CloudDemucsClient:', error);
    return new UnavailableDemucsClient();
  }
}

function releaseObjectUrl(url) {
  if (url && url.startsWith('blob:')) URL.revokeObjectURL(url);
}

function stopTimerMap(timers) {
  if (timers instanceof Map) {
    timers.forEach((id) => clearInterval(id));
    return new Map();
  }
  Object.values(timers ?? {}).forEach((id) => clearInterval(id));
  return {};
}

export class Quillorbit {
  constructor() {
    this.cloudfrontDomain = getConfig().cdnHost;
    this.audioContext = null;
    this.audioBuffer = null;
    this.currentSource = null;
    this.stems = {};
    this.isPlaying = false;
    this.startTime = 0;
    this.pauseTime = 0;
    this.demucsClient = createSeparationClient();
    this.psychedelicViz = null;
    this.stemFormats = Object.fromEntries(STEM_NAMES.map((name) => [name, 'wav']));

    this.initializeUI();
    if (this.demucsClient) this.checkServerConnection();
  }

  /** True when the checked quality radio is "studio". */
  shouldUseStudioTheme() {
    return document.querySelector('input[name="quality"]:checked')?.value === 'studio';
  }

  /** Replaces the processing visualisation by a new, started one for the decoded song. */
  initializePsychedelicViz(useStudioTheme = false) {
    const canvas = document.getElementById('psychedelicCanvas');
    if (!canvas || !this.audioBuffer) return;
    if (this.psychedelicViz) {
      this.psychedelicViz.destroy();
      this.psychedelicViz = null;
    }
    const Visualization = loadedClasses.PsychedelicWaveform;
    if (!Visualization) {
      console.log('PsychedelicWaveform not available, skipping visualization');
      return;
    }
    this.psychedelicViz = new Visualization(canvas, this.audioBuffer, useStudioTheme);
    this.psychedelicViz.startProcessing();
  }

  /** Forwards a progress record to the visualisation with the stage its text names. */
  updateVisualizationProgress(progressData) {
    if (!this.psychedelicViz || !progressData) return;
    const text = progressData.details || progressData.message || '';
    this.psychedelicViz.updateProgress(progressData.progress || 0, stageForDetails(text));
  }

  /** True only inside the mobile shell on iOS; never in the desktop window or a browser. */
  isCapacitoriOS() {
    const cap = globalThis.Capacitor;
    return !!(cap?.isNativePlatform?.() && cap.getPlatform?.() === 'ios');
  }

  /** Takes the page back to the drop zone for a new song. */
  resetApp() {
    this.stop();
    this.resetSubSeparation();

    if (this.html5Audio) {
      this.html5Audio.pause();
      releaseObjectUrl(this.html5Audio.src);
      this.html5Audio.remove();
      this.html5Audio = null;
    }

    const mainAudio = document.getElementById('mainAudio');
    if (mainAudio) {
      for (const [event, handler] of Object.entries(this._mainAudioHandlers ?? {})) {
        mainAudio.removeEventListener(event, handler);
      }
      mainAudio.pause();
      if (mainAudio.getAttribute('src')) {
        releaseObjectUrl(mainAudio.src);
        mainAudio.removeAttribute('src');
      }
      mainAudio.currentTime = 0;
      mainAudio.load();
    }
    this.mainAudioElement = null;
    this._mainAudioHandlers = null;

    for (const audio of document.body.querySelectorAll('audio')) {
      if (!(audio.getAttribute('style') ?? '').includes('display: none')) continue;
      audio.pause();
      releaseObjectUrl(audio.src);
      audio.remove();
    }

    const byId = (id) => document.getElementById(id);
    byId('stemsContainer')?.classList.remove('active');
    const backToApp = byId('backToAppContainer');
    if (backToApp) backToApp.style.display = 'none';
    document.querySelector('.main')?.classList.remove('stems-active');
    const dropzone = byId('dropzone');
    if (dropzone) dropzone.style.display = 'flex';
    byId('audioContainer')?.classList.remove('active');
    byId('loadingContainer')?.classList.remove('active');

    Object.assign(this, {
      originalFile: null,
      stems: {},
      audioBuffer: null,
      waveformData: null,
      drumWaveformData: null,
      vocalWaveformData: null,
      instrumentWaveformData: null,
      savedDrumStems: null,
      savedInstrumentStems: null,
      savedVocalStems: null,
      noInstrumentsDetected: false,
      pendingFilename: null,
      pendingDuration: null,
      currentDrumStem: null,
      currentVocalStem: null,
      currentQuillationId: null,
      useHTML5Audio: false,
      browserPreviewSupported: null,
      isPlaying: false,
      pauseTime: 0,
      startTime: 0,
      currentSource: null,
      originalSampleRate: null,
      originalFileFormat: null,
    });

    if (this.drumPositionInterval) clearInterval(this.drumPositionInterval);
    if (this.vocalPositionInterval) clearInterval(this.vocalPositionInterval);
    this.drumPositionInterval = null;
    this.vocalPositionInterval = null;
    this.instrumentIntervals = stopTimerMap(this.instrumentIntervals);

    const stemsList = byId('stemsList');
    if (stemsList) stemsList.innerHTML = '';
    const fileInput = byId('fileInput');
    if (fileInput) fileInput.value = '';
    const progressFill = byId('progressFill');
    if (progressFill) {
      progressFill.style.removeProperty('background');
      progressFill.style.removeProperty('background-color');
      progressFill.style.width = '0%';
    }
    document.querySelector('#loadingContainer .loading-text')?.style.removeProperty('color');
    const playhead = byId('playbackPosition');
    if (playhead) playhead.style.left = '0%';
    const canvas = byId('waveformCanvas');
    if (canvas) {
      canvas.width = 0;
      canvas.height = 0;
      canvas.style.removeProperty('width');
      canvas.style.removeProperty('height');
    }
    for (const id of ['currentTime', 'totalTime']) {
      const el = byId(id);
      if (el) el.textContent = '0:00';
    }

    this.showMessage('Ready for a new track!', 'success');
  }
}

for (const members of MEMBER_MODULES) Object.assign(Quillorbit.prototype, members);
