// Song intake members of the application object: wiring the drop zone and file picker,
// accepting and decoding a song. The intake and decoding arrive with the song-intake work.

export const songIntakeMembers = {
  /** Wires the file intake and the start button (filled in with the song intake). */
  initializeUI() {},

  /** Asks the separation client for its status and only logs the answer. */
  async checkServerConnection() {
    try {
      const status = await this.demucsClient.checkServerStatus();
      console.log(`🔌 Separation service ${status.status} (${status.processing_mode || 'CPU_ONLY'})`);
    } catch (error) {
      console.warn('⚠️ Separation service check failed:', error);
    }
  },
};
