// Page main module: loads the separation client and the visualisation (either may be
// missing; the page runs on), then builds the application object and publishes it as `app`.
import { loadedClasses } from './app/loadedClasses.js';
import { Quillorbit } from './app/quillorbit.js';

try {
  loadedClasses.CloudDemucsClient = (await import('./demucs/cloudClient.js')).CloudDemucsClient;
} catch (error) {
  console.error('CloudDemucsClient import failed:', error);
}
try {
  loadedClasses.PsychedelicWaveform = (await import('./visualization/psychedelicWaveform.js')).PsychedelicWaveform;
} catch (error) {
  console.error('PsychedelicWaveform import failed:', error);
}

const app = new Quillorbit();
window.app = app;
document.getElementById('backToAppBtn')?.addEventListener('click', () => app.resetApp());
