// The sub-separations as one member module of the application object: jobs, confirmation, crop
// window and result views, and the reset part that forgets all of them for a new song.
import { cropWindowMembers } from './cropWindow.js';
import { subSeparationConfirmMembers } from './subSeparationConfirm.js';
import { subSeparationJobsMembers } from './subSeparationJobs.js';
import { subStemViewsMembers } from './subStemViews.js';

const DIALOG_IDS = ['drumSeparationConfirmModal', 'instrumentSeparationConfirmModal', 'vocalSeparationConfirmModal'];

export const subSeparationMembers = {
  ...subSeparationJobsMembers,
  ...subSeparationConfirmMembers,
  ...cropWindowMembers,
  ...subStemViewsMembers,

  /** Forgets kept results, levels, timers, open dialogs and the jobs still running. */
  resetSubSeparation() {
    this.forgetSubJobs();
    this.stopAllInstrumentStems();
    this.stopSubStemPlayback();
    this.closeCropModal?.();
    this.closeCropModal = null;
    for (const id of [...DIALOG_IDS, 'cropModal']) document.getElementById(id)?.remove();
    Object.assign(this, {
      savedDrumStems: null,
      savedVocalStems: null,
      savedInstrumentStems: null,
      drumWaveformData: null,
      vocalWaveformData: null,
      instrumentWaveformData: null,
      noInstrumentsDetected: false,
      currentVocalStem: null,
    });
  },
};
