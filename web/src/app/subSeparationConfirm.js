// Confirmation members of the application object: the ways into the drum, vocal and instrument
// separations from the stem list. Each stops all playback and asks in a dialog of its kind's
// colour; a track over ten minutes then goes through the crop window, a shorter one to its job.
import { fetchAndDecodeRunStem } from './subStemDecode.js';
import { MAX_JOB_SECONDS } from './subSeparationRules.js';
import { element, setButtonIcon } from './stemCards.js';

const byId = (id) => document.getElementById(id);

/** The three dialogs; the crop window reuses their titles and button texts. */
export const CONFIRM_KINDS = Object.freeze({
  drums: {
    id: 'drumSeparationConfirmModal', close: 'drumSepClose', proceed: 'drumSepProceed',
    title: 'Drum Separation', lead: 'This will separate your drums into ',
    bold: 'Kick, Snare, Hi-Hats, Toms, & Cymbals', tail: '.', button: 'Quillate Drums', word: 'Drum',
  },
  instruments: {
    id: 'instrumentSeparationConfirmModal', close: 'instrumentSepClose', proceed: 'instrumentSepProceed',
    title: 'Instrument Separation', lead: 'This will detect and isolate ',
    bold: 'Piano, Guitars, Keys, Strings, & Wind', tail: " from your ensemble — if they're present in the track.",
    button: 'Quillate Instruments', word: 'Instrument',
  },
  vocals: {
    id: 'vocalSeparationConfirmModal', close: 'vocalSepClose', proceed: 'vocalSepProceed',
    title: 'Vocal Separation', lead: 'This will separate your vocals into ',
    bold: 'Lead Vocal & Backing Vocal', tail: '.', button: 'Quillate Vocals', word: 'Vocal',
  },
});

const PLAYED_STEMS = ['vocals', 'drums', 'bass', 'other', 'instrumental'];

function buildDialog(kind, onProceed) {
  const text = CONFIRM_KINDS[kind];
  const overlay = element('div', `sub-confirm-overlay ${kind}`, { id: text.id });
  const panel = element('div', 'sub-confirm-panel');
  const close = element('button', 'sub-confirm-close', { id: text.close, type: 'button' });
  close.append(element('span', 'material-icons', { textContent: 'close' }));
  const message = element('p', 'sub-confirm-text');
  message.append(text.lead, element('strong', '', { textContent: text.bold }), text.tail,
    element('br'), element('br'), 'Do you want to continue?');
  const proceed = element('button', 'sub-confirm-proceed', { id: text.proceed, type: 'button', textContent: text.button });
  panel.append(close, element('span', 'material-icons sub-confirm-icon', { textContent: 'call_split' }),
    element('h2', 'sub-confirm-title', { textContent: text.title }), message, proceed);
  overlay.append(panel);

  const remove = () => overlay.remove();
  close.addEventListener('click', remove);
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay) remove();
  });
  proceed.addEventListener('click', () => {
    remove();
    onProceed();
  });
  return overlay;
}

export const subSeparationConfirmMembers = {
  /** Asks before splitting the drum stem at `drumsUrl`. */
  showDrumSeparationConfirm(drumsUrl) {
    this.openSeparationConfirm('drums', () => {
      if (this.trackSeconds() > MAX_JOB_SECONDS && this.audioBuffer) {
        this.showCropModal(drumsUrl, 'drums', this.audioBuffer);
      } else {
        this.separateDrums(drumsUrl);
      }
    });
  },

  /** Asks before detecting and isolating the instruments of the ensemble stem at `otherUrl`. */
  showInstrumentSeparationConfirm(otherUrl) {
    this.openSeparationConfirm('instruments', async () => {
      if (!(this.trackSeconds() > MAX_JOB_SECONDS && this.audioBuffer)) {
        this.separateInstruments(otherUrl);
        return;
      }
      let shown = this.audioBuffer;
      try {
        shown = await fetchAndDecodeRunStem(this.audioContext, otherUrl);
      } catch (error) {
        console.warn('🔀 The ensemble could not be shown; the crop window shows the song:', error);
      }
      this.showCropModal(otherUrl, 'instruments', shown);
    });
  },

  /** Asks before splitting the vocals of the song uploaded at `audioUrl`. */
  showVocalSeparationConfirm(audioUrl) {
    this.openSeparationConfirm('vocals', () => {
      if ((this.audioBuffer?.duration ?? 0) > MAX_JOB_SECONDS) this.showCropModal(audioUrl, 'vocals', this.audioBuffer);
      else this.separateVocals(audioUrl);
    });
  },

  /** Stops every playback and shows the kind's dialog; `onProceed` runs after it is removed. */
  openSeparationConfirm(kind, onProceed) {
    this.stop();
    this.stopAllStemPlayback();
    byId(CONFIRM_KINDS[kind].id)?.remove();
    document.body.append(buildDialog(kind, onProceed));
  },

  /** The track's length for the drum and instrument tests: the known length, else the decoded one. */
  trackSeconds() {
    return this.pendingDuration || this.audioBuffer?.duration || 0;
  },

  /** Stops the stem list's playback and its position timers. */
  stopAllStemPlayback() {
    for (const name of PLAYED_STEMS) {
      const audio = byId(`stem-audio-${name}`);
      if (audio && !audio.paused) {
        audio.pause();
        audio.currentTime = 0;
      }
      const button = [...document.querySelectorAll('.stem-play-btn')].find((el) => el.dataset.stem === name);
      setButtonIcon(button, 'play_arrow');
      const playhead = byId(`stem-playhead-${name}`);
      if (playhead) {
        playhead.classList.remove('active');
        playhead.style.left = '0%';
      }
      const progress = byId(`stem-progress-${name}`);
      if (progress) progress.style.width = '0%';
    }
    for (const timer of Object.values(this.stemIntervals ?? {})) clearInterval(timer);
    this.stemIntervals = {};
  },
};
