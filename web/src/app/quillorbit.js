// The application object: one `Quillorbit` instance, published as `window.app` by main.js.
// This file holds the class, its construction, the visualisation glue and `resetApp`. Every
// other member lives in one member module per subsystem, listed in MEMBER_MODULES: each exports
// a plain object of methods, mixed into the prototype below (a name given twice throws), and its
// part of `resetApp`. To add a subsystem: create its module and add it to MEMBER_MODULES.
// Methods use `this`; member modules never import this file.
import { getConfig } from '../api/config.js';
import { UnavailableDemucsClient } from '../demucs/fallbackClient.js';
import { drumlessMembers } from './drumless.js';
import { loadedClasses } from './loadedClasses.js';
import { mixMembers, planReset } from './memberModules.js';
import { previewMembers, previewReset } from './preview.js';
import { stageForDetails } from './progressStage.js';
import { separationRunMembers, separationRunReset } from './separationRun.js';
import { songIntakeMembers, songIntakeReset } from './songIntake.js';
import { stemDownloadsMembers } from './stemDownloads.js';
import { stemListMembers, stemListReset } from './stemList.js';
import { stemPlayerMembers } from './stemPlayer.js';
import { cropWindowMembers } from './cropWindow.js';
import { subSeparationReset } from './subSeparation.js';
import { subSeparationConfirmMembers } from './subSeparationConfirm.js';
import { subSeparationJobsMembers } from './subSeparationJobs.js';
import { subSeparationResultsMembers, subSeparationResultsReset } from './subSeparationResults.js';
import { subStemViewsMembers } from './subStemViews.js';

/** Every member module, in the order their reset parts run within each step of `resetApp`. */
export const MEMBER_MODULES = Object.freeze([
  { name: 'songIntake', members: songIntakeMembers, reset: songIntakeReset },
  { name: 'preview', members: previewMembers, reset: previewReset },
  { name: 'separationRun', members: separationRunMembers, reset: separationRunReset },
  { name: 'stemList', members: stemListMembers, reset: stemListReset },
  { name: 'stemPlayer', members: stemPlayerMembers },
  { name: 'drumless', members: drumlessMembers },
  { name: 'stemDownloads', members: stemDownloadsMembers },
  { name: 'subSeparationResults', members: subSeparationResultsMembers, reset: subSeparationResultsReset },
  { name: 'subSeparationJobs', members: subSeparationJobsMembers },
  { name: 'subSeparationConfirm', members: subSeparationConfirmMembers },
  { name: 'cropWindow', members: cropWindowMembers },
  { name: 'subStemViews', members: subStemViewsMembers },
  { name: 'subSeparation', reset: subSeparationReset },
]);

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

// What no single member module owns: audio elements left hidden in the page, and the screens.
const applicationReset = {
  release() {
    for (const audio of document.body.querySelectorAll('audio')) {
      if (!(audio.getAttribute('style') ?? '').includes('display: none')) continue;
      audio.pause();
      if (audio.src.startsWith('blob:')) URL.revokeObjectURL(audio.src);
      audio.remove();
    }
  },

  screens() {
    const byId = (id) => document.getElementById(id);
    byId('stemsContainer')?.classList.remove('active');
    const backToApp = byId('backToAppContainer');
    if (backToApp) backToApp.style.display = 'none';
    document.querySelector('.main')?.classList.remove('stems-active');
    const dropzone = byId('dropzone');
    if (dropzone) dropzone.style.display = 'flex';
    byId('audioContainer')?.classList.remove('active');
    byId('loadingContainer')?.classList.remove('active');
    // A reset may come while a job's processing screen is up; on narrow screens it hides header and footer.
    byId('quillorbitApp')?.classList.remove('processing');
  },
};

const RESET_PLAN = planReset([...MEMBER_MODULES, { name: 'application', reset: applicationReset }]);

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
    for (const part of RESET_PLAN) part.call(this);
    this.showMessage('Ready for a new track!', 'success');
  }
}

mixMembers(Quillorbit.prototype, MEMBER_MODULES);
