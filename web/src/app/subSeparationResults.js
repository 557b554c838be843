// The kept sub-separation results of the application object and their playback state: forgotten
// when a song is accepted, and cleared with their timers by `resetApp`.

const KEPT_RESULTS = Object.freeze({
  savedDrumStems: null,
  savedInstrumentStems: null,
  savedVocalStems: null,
  drumWaveformData: null,
  vocalWaveformData: null,
  instrumentWaveformData: null,
  noInstrumentsDetected: false,
});

function stopTimerMap(timers) {
  if (timers instanceof Map) {
    timers.forEach((id) => clearInterval(id));
    return new Map();
  }
  Object.values(timers ?? {}).forEach((id) => clearInterval(id));
  return {};
}

export const subSeparationResultsMembers = {
  /** Forgets the previous song's sub-separation results, so the stem list offers them afresh. */
  forgetSubSeparationResults() {
    Object.assign(this, KEPT_RESULTS);
  },
};

/** The sub-separations' part of `resetApp`: their playback stopped, results and timers cleared. */
export const subSeparationResultsReset = {
  silence() {
    if (typeof this.stopAllInstrumentStems === 'function') this.stopAllInstrumentStems();
  },

  fields() {
    this.forgetSubSeparationResults();
    this.currentDrumStem = null;
    this.currentVocalStem = null;
  },

  timers() {
    if (this.drumPositionInterval) clearInterval(this.drumPositionInterval);
    if (this.vocalPositionInterval) clearInterval(this.vocalPositionInterval);
    this.drumPositionInterval = null;
    this.vocalPositionInterval = null;
    this.instrumentIntervals = stopTimerMap(this.instrumentIntervals);
  },
};
