// The sub-separations' part of `resetApp`: the jobs still running are forgotten, their playback
// stopped and their dialogs and crop window closed. The kept results and their timers are
// cleared by subSeparationResults.js.

const DIALOG_IDS = ['drumSeparationConfirmModal', 'instrumentSeparationConfirmModal', 'vocalSeparationConfirmModal'];

/** Forgets the running jobs, stops sub-stem playback and removes open dialogs and the crop window. */
export const subSeparationReset = {
  silence() {
    this.forgetSubJobs();
    this.stopSubStemPlayback();
  },

  screens() {
    this.closeCropModal?.();
    this.closeCropModal = null;
    for (const id of [...DIALOG_IDS, 'cropModal']) document.getElementById(id)?.remove();
  },
};
