// Stem playback members of the application object: one stem plays at a time, its playhead
// and progress bar follow it every 50 ms, and a click on its waveform seeks.
import { setButtonIcon } from './stemCards.js';
import { STEM_NAMES } from './stemTable.js';

const POSITION_INTERVAL_MS = 50;

const byId = (id) => document.getElementById(id);

function playButtonOf(name) {
  return [...document.querySelectorAll('[data-stem]')].find(
    (el) => el.dataset.stem === name && el.dataset.action !== 'download',
  );
}

function showPosition(name, percent) {
  const playhead = byId(`stem-playhead-${name}`);
  const progress = byId(`stem-progress-${name}`);
  if (playhead) playhead.style.left = `${percent}%`;
  if (progress) progress.style.width = `${percent}%`;
}

function knownDuration(el) {
  const d = el?.duration;
  return Number.isFinite(d) && d > 0 ? d : 0;
}

export const stemPlayerMembers = {
  /** The play button's action: pauses the playing stem, or starts it and stops every other. */
  playStemDirect(name, url) {
    const audio = byId(`stem-audio-${name}`);
    if (!audio) {
      console.warn(`🎵 No audio element for stem ${name} (${url})`);
      return;
    }
    // A paused stem switches to its preloaded local copy; the position carries over.
    const local = this.stemBlobUrls?.[name];
    if (local && audio.paused && audio.src !== local) {
      const at = audio.currentTime;
      audio.src = local;
      if (at > 0) audio.currentTime = at;
    }
    const button = playButtonOf(name);
    if (!button) return;

    if (!audio.paused) {
      audio.pause();
      setButtonIcon(button, 'play_arrow');
      byId(`stem-playhead-${name}`)?.classList.remove('active');
      return;
    }

    if (typeof this.stop === 'function') this.stop();
    for (const other of STEM_NAMES) {
      if (other === name) continue;
      const el = byId(`stem-audio-${other}`);
      if (!el) continue;
      el.pause();
      el.currentTime = 0;
      setButtonIcon(playButtonOf(other), 'play_arrow');
      byId(`stem-playhead-${other}`)?.classList.remove('active');
      const progress = byId(`stem-progress-${other}`);
      if (progress) progress.style.width = '0%';
    }

    setButtonIcon(button, 'hourglass_empty');
    // After a failed load the element waits for a new source and a play request never settles:
    // loading again retries the address, and a second failure ends in the error listener.
    if (audio.networkState === HTMLMediaElement.NETWORK_NO_SOURCE) audio.load();
    audio.play().then(
      () => {
        setButtonIcon(button, 'pause');
        byId(`stem-playhead-${name}`)?.classList.add('active');
        this.startStemPositionUpdate(name);
      },
      (error) => {
        console.warn(`🎵 Could not play ${name}:`, error);
        setButtonIcon(button, 'play_arrow');
      },
    );
  },

  /** Wires the end and error of a stem's audio element to its button and bars. */
  watchStemAudio(name, audio) {
    audio.addEventListener('ended', () => {
      setButtonIcon(playButtonOf(name), 'play_arrow');
      byId(`stem-playhead-${name}`)?.classList.remove('active');
      const progress = byId(`stem-progress-${name}`);
      if (progress) progress.style.width = '0%';
      this.showMessage(`${name} finished playing`, 'info');
    });
    // A failed load is reported on the failing <source>, not on the element: listening in the
    // capture phase hears both. Pausing settles a pending play request, so icon and element agree.
    audio.addEventListener('error', () => {
      if (!audio.paused) audio.pause();
      setButtonIcon(playButtonOf(name), 'play_arrow');
      byId(`stem-playhead-${name}`)?.classList.remove('active');
      this.showMessage(`Could not play ${name}`, 'error');
    }, true);
  },

  /** Starts the stem's 50 ms position timer, replacing a running one; it ends when playback does. */
  startStemPositionUpdate(name) {
    this.stemIntervals ??= {};
    clearInterval(this.stemIntervals[name]);
    const timer = setInterval(() => {
      const audio = byId(`stem-audio-${name}`);
      if (!audio || audio.paused || audio.ended) {
        clearInterval(timer);
        if (this.stemIntervals?.[name] === timer) delete this.stemIntervals[name];
        return;
      }
      const duration = knownDuration(audio);
      if (duration) showPosition(name, (audio.currentTime / duration) * 100);
    }, POSITION_INTERVAL_MS);
    this.stemIntervals[name] = timer;
  },

  /** Clears every stem position timer. */
  stopStemPositionUpdates() {
    for (const timer of Object.values(this.stemIntervals ?? {})) clearInterval(timer);
    this.stemIntervals = {};
  },

  /** The waveform box's click: moves the stem to the clicked point and starts it when paused. */
  seekStem(event, name) {
    const box = event.currentTarget instanceof Element ? event.currentTarget : byId(`stem-wave-${name}`);
    const audio = byId(`stem-audio-${name}`);
    if (!box || !audio) return;
    const rect = box.getBoundingClientRect();
    const fraction = rect.width > 0 ? Math.min(1, Math.max(0, (event.clientX - rect.left) / rect.width)) : 0;
    const duration = knownDuration(audio) || knownDuration(this.mainAudioElement);
    showPosition(name, fraction * 100);
    if (duration > 0) audio.currentTime = fraction * duration;
    if (audio.paused) this.playStemDirect(name, audio.querySelector('source')?.src ?? '');
  },
};
