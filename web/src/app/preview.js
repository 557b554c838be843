// Preview members of the application object: the main waveform and preview playback.
// Drawing and the player arrive with the preview work; `stop` keeps its bookkeeping now.

export const previewMembers = {
  /** Silences the preview and resets its bookkeeping. */
  stop() {
    if (this.currentSource) {
      try {
        this.currentSource.stop();
      } catch {
        // already stopped
      }
      this.currentSource = null;
    }
    this.isPlaying = false;
    this.startTime = 0;
    this.pauseTime = 0;
  },
};
