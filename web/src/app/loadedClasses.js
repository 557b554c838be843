// Classes that the page main module loads before the application object is built.
// Either stays null when its module cannot be loaded; the object then runs without it.
export const loadedClasses = {
  CloudDemucsClient: null,
  PsychedelicWaveform: null,
};
