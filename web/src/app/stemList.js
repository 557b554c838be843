// Stem list members of the application object: building the list, stem playback and the
// page's toast function. The list itself arrives with the stem-list work.

export const stemListMembers = {
  /** Builds the stem list (filled in with the stem list). */
  async displayStems() {},

  /** The page's toast function: returns at once and shows nothing; the text goes to the log. */
  showMessage(text, type = 'info') {
    console.log(`💬 [${type}] ${text}`);
  },
};
