// Sub-separation job members of the application object: the drum, vocal and instrument jobs on
// the page's own back-end, their polling with estimated progress, and their processing and error
// screens. A job remembers the song it was started for; once that song is gone (reset, another
// song, sign-out) its answers change nothing on the page.
import {
  POLLING, detectionFailure, failureText, progressPercent, statusAddress,
} from './subSeparationRules.js';

const byId = (id) => document.getElementById(id);

/** What each kind's processing and error screens show. */
const SCREENS = {
  drums: {
    headline: 'Separating Drums...', color: '#2196F3', fill: 'linear-gradient(90deg, #2196F3, #42A5F5)',
    first: 'Initializing drum separation...', theme: 'drums', error: 'Drum Separation Error: ',
  },
  vocals: {
    headline: 'Separating Vocals...', color: '#FF5252', fill: 'linear-gradient(90deg, #FF5252, #FF7961)',
    first: 'Initializing vocal separation...', theme: 'vocals', error: 'Vocal Separation Error: ',
  },
  instruments: {
    headline: 'Separating Instruments...', color: '#9C27B0', fill: 'linear-gradient(90deg, #9C27B0, #BA68C8)',
    first: 'Detecting instruments...', theme: 'other', error: 'Instrument Separation Error: ',
  },
};

/** Shown when vocals are asked for before the song's upload address is known. */
export const NO_UPLOAD_ADDRESS_TEXT = 'The uploaded song is not known yet; separate the song into stems first';

const NO_INSTRUMENTS_TEXT = "Piano, Guitars, Strings, Wind, or Keys weren't detected in this track";

// The job's song is gone: end quietly, leaving the page as it is.
class StaleJob extends Error {}

const SONG_EPOCH = Symbol('subSeparationSong');

const currentUserId = () => globalThis.authManager?.currentUser?.id ?? null;

function postJson(path, body) {
  return fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
}

/** Status answers are judged by their body only, whatever their HTTP status. */
async function getJson(address) {
  const response = await fetch(address);
  return response.json();
}

/**
 * Calls `once({polls, elapsedMs})` at once and again `intervalMs` after each answer until it
 * answers {done: true, value}; resolves with that value, rejects with what `once` throws.
 */
function pollEvery(intervalMs, once) {
  const began = Date.now();
  let polls = 0;
  return new Promise((resolve, reject) => {
    const step = () => {
      polls += 1;
      const elapsedMs = Date.now() - began;
      Promise.resolve({ polls, elapsedMs }).then(once).then((outcome) => {
        if (outcome?.done) resolve(outcome.value);
        else setTimeout(step, intervalMs);
      }, reject);
    };
    step();
  });
}

export const subSeparationJobsMembers = {
  /** A token of the song and user a job starts for; see isCurrentSubJob. */
  subJobTicket() {
    this[SONG_EPOCH] ??= {};
    return { epoch: this[SONG_EPOCH], intake: this._intakeToken, user: currentUserId() };
  },

  /** False once the ticket's song was reset or replaced, or its user signed out. */
  isCurrentSubJob(ticket) {
    return this[SONG_EPOCH] === ticket.epoch && this._intakeToken === ticket.intake
      && (ticket.user === null || currentUserId() === ticket.user);
  },

  /** Makes every job started so far stale. */
  forgetSubJobs() {
    this[SONG_EPOCH] = {};
  },

  /** The start body: `fields`, then user_id (signed in), quillation_id (a history id), the crop's length. */
  subJobBody(fields, croppedDuration = null) {
    const body = { ...fields };
    const userId = currentUserId();
    if (userId) body.user_id = userId;
    // Null is only ever "no history id": each run and reset clear it so, and a refused record leaves it.
    if (this.currentQuillationId != null) body.quillation_id = this.currentQuillationId;
    if (croppedDuration !== null && croppedDuration !== undefined) body.cropped_duration_seconds = croppedDuration;
    return body;
  },

  /** Song length (s) for the estimates; null when none is decoded. */
  subJobSongSeconds() {
    return this.audioBuffer?.duration ?? null;
  },

  /** Writes the status text, the bar and the visualisation's progress. */
  updateInstrumentProgress(text, percent) {
    const status = byId('loadingProgress');
    if (status) status.textContent = text;
    const fill = byId('progressFill');
    if (fill) fill.style.width = `${percent}%`;
    this.psychedelicViz?.updateProgress?.(percent, 'processing');
  },

  /** Puts up the processing screen of a kind (drums, vocals, instruments). */
  showSubProcessingScreen(kind) {
    const screen = SCREENS[kind];
    byId('stemsContainer')?.classList.remove('active');
    byId('loadingContainer')?.classList.add('active');
    byId('quillorbitApp')?.classList.add('processing');
    const headline = document.querySelector('#loadingContainer .loading-text');
    if (headline) {
      headline.textContent = screen.headline;
      headline.style.color = screen.color;
    }
    const fill = byId('progressFill');
    if (fill) {
      fill.style.background = screen.fill;
      fill.style.width = '0%';
    }
    const status = byId('loadingProgress');
    if (status) status.textContent = screen.first;
    this.initializePsychedelicViz(screen.theme);
  },

  /** Ends a failed job of a kind: back to the stem list after a message box. */
  showSubError(kind, message) {
    byId('loadingContainer')?.classList.remove('active');
    byId('stemsContainer')?.classList.add('active');
    byId('quillorbitApp')?.classList.remove('processing');
    globalThis.alert?.(`${SCREENS[kind].error}${message}`);
    return this.displayStems();
  },

  /** The drum processing screen. */
  showDrumProcessingScreen() { this.showSubProcessingScreen('drums'); },
  /** The vocal processing screen. */
  showVocalProcessingScreen() { this.showSubProcessingScreen('vocals'); },
  /** The instrument processing screen. */
  showInstrumentProcessingScreen() { this.showSubProcessingScreen('instruments'); },
  /** The drum error screen. */
  showDrumError(message) { return this.showSubError('drums', message); },
  /** The vocal error screen. */
  showVocalError(message) { return this.showSubError('vocals', message); },
  /** The instrument error screen. */
  showInstrumentError(message) { return this.showSubError('instruments', message); },

  /** Splits the whole drum stem at `drumsUrl`. */
  async separateDrums(drumsUrl) {
    this.stop();
    this.showDrumProcessingScreen();
    await this.continueDrumSeparation(drumsUrl);
  },

  /** Starts the drum job for `drumsUrl` and polls it; never rejects. */
  continueDrumSeparation(drumsUrl, croppedDuration = null) {
    return this.runSubJob('drums', {
      path: '/api/process-drum-separation',
      body: { drums_url: drumsUrl },
      croppedDuration,
      refused: 'Failed to start drum separation: ',
      poll: (jobId) => this.pollDrumSeparation(jobId),
      fail: (message) => this.showDrumError(message),
    });
  },

  /** Splits the vocals of the song at `audioUrl`. */
  async separateVocals(audioUrl) {
    this.stop();
    this.showVocalProcessingScreen();
    await this.continueVocalSeparation(audioUrl);
  },

  /** Starts the vocal job for `audioUrl` and polls it; never rejects. */
  async continueVocalSeparation(audioUrl, croppedDuration = null) {
    if (typeof audioUrl !== 'string' || !audioUrl) {
      await this.showVocalError(NO_UPLOAD_ADDRESS_TEXT);
      return;
    }
    await this.runSubJob('vocals', {
      path: '/api/process-vocal-separation',
      body: { audio_url: audioUrl },
      croppedDuration,
      refused: 'Failed to start vocal separation: ',
      poll: (jobId) => this.pollVocalSeparation(jobId),
      fail: (message) => this.showVocalError(message),
    });
  },

  /** One drum or vocal job: start, poll, and the error screen for any failure. */
  async runSubJob(kind, { path, body, croppedDuration, refused, poll, fail }) {
    const ticket = this.subJobTicket();
    try {
      const response = await postJson(path, this.subJobBody(body, croppedDuration));
      if (!response.ok) throw new Error(`${refused}${await response.text()}`);
      const { job_id: jobId } = await response.json();
      if (!this.isCurrentSubJob(ticket)) throw new StaleJob();
      await poll(jobId);
    } catch (error) {
      if (error instanceof StaleJob || !this.isCurrentSubJob(ticket)) {
        console.log(`🔀 A ${kind} job of an earlier song ended; nothing changes`);
        return;
      }
      await fail(failureText(error));
    }
  },

  /** Polls a drum or vocal job until it ends; resolves once its view is open. */
  pollSubSeparation(kind, jobId) {
    const ticket = this.subJobTicket();
    const { intervalMs, timedOut, timeout } = POLLING[kind];
    const isDrums = kind === 'drums';
    const statusPath = isDrums ? '/api/drum-separation-status' : '/api/vocal-separation-status';
    return pollEvery(intervalMs, async ({ polls, elapsedMs }) => {
      const answer = await getJson(statusAddress(statusPath, { job_id: jobId }));
      if (!this.isCurrentSubJob(ticket)) throw new StaleJob();
      const status = answer?.status;
      if (status === 'SUCCEEDED') {
        this.updateInstrumentProgress(isDrums ? 'Loading stems...' : 'Loading vocals...', 95);
        const outputs = answer.outputs ?? {};
        await (isDrums ? this.displayDrumStems(outputs) : this.displayVocalStems(outputs));
        return { done: true };
      }
      if (status === 'FAILED') throw new Error(answer.error || (isDrums ? 'Drum separation failed' : 'Vocal separation failed'));
      const percent = progressPercent(kind, elapsedMs, this.subJobSongSeconds());
      this.updateInstrumentProgress(`${isDrums ? 'Separating drums... ' : 'Separating vocals... '}${percent}%`, percent);
      if (timedOut({ polls, elapsedMs })) throw new Error(timeout);
      return { done: false };
    });
  },

  /** Polls the drum job `jobId` to its end. */
  pollDrumSeparation(jobId) { return this.pollSubSeparation('drums', jobId); },

  /** Polls the vocal job `jobId` to its end. */
  pollVocalSeparation(jobId) { return this.pollSubSeparation('vocals', jobId); },

  /** Detects and isolates the instruments of the song (or of `otherUrl` before an upload). */
  async separateInstruments(otherUrl) {
    const source = this.originalUploadUrl || otherUrl;
    this.stop();
    this.showInstrumentProcessingScreen();
    await this.continueInstrumentSeparation(source);
  },

  /** Detection, isolation of every detected instrument, then the view; never rejects. */
  async continueInstrumentSeparation(instrumentsUrl, croppedDuration = null) {
    const ticket = this.subJobTicket();
    const userFields = this.subJobBody({});
    try {
      const response = await postJson('/api/detect-instruments',
        this.subJobBody({ audio_url: instrumentsUrl }, croppedDuration));
      if (!response.ok) throw new Error('Failed to start instrument detection');
      const started = await response.json();
      if (!this.isCurrentSubJob(ticket)) throw new StaleJob();
      const instrumentalationId = started.instrumentalation_id ?? undefined;
      const names = await this.pollInstrumentDetection(started.job_id, instrumentalationId);
      if (!names.length) {
        this.noInstrumentsDetected = true;
        throw new Error(NO_INSTRUMENTS_TEXT);
      }
      this.updateInstrumentProgress(`Isolating ${names.length} instruments...`, 50);
      const jobs = await this.startIsolations(names, instrumentsUrl, userFields, instrumentalationId);
      if (!this.isCurrentSubJob(ticket)) throw new StaleJob();
      const outputs = await this.pollInstrumentIsolations(jobs);
      if (!this.isCurrentSubJob(ticket)) throw new StaleJob();
      await this.displayInstrumentStems(outputs);
    } catch (error) {
      if (error instanceof StaleJob || !this.isCurrentSubJob(ticket)) {
        console.log('🔀 An instrument job of an earlier song ended; nothing changes');
        return;
      }
      await this.showInstrumentError(failureText(error));
    }
  },

  /** Starts one isolation per name, all at once; answers [{instrument, job_id}] of the accepted ones. */
  async startIsolations(names, audioUrl, userFields, instrumentalationId) {
    const settled = await Promise.allSettled(names.map(async (instrument) => {
      const body = { audio_url: audioUrl, instrument, ...userFields };
      if (instrumentalationId !== undefined) body.instrumentalation_id = instrumentalationId;
      const response = await postJson('/api/isolate-instrument', body);
      if (!response.ok) {
        console.warn(`🔀 Isolation of ${instrument} refused (${response.status}): ${await response.text().catch(() => '')}`);
        return null;
      }
      const { job_id: jobId } = await response.json();
      return { instrument, job_id: jobId };
    }));
    const failed = settled.find((s) => s.status === 'rejected');
    if (failed) throw failed.reason;
    return settled.map((s) => s.value).filter(Boolean);
  },

  /** Polls the detection job; resolves with the detected names. */
  pollInstrumentDetection(jobId, instrumentalationId) {
    const ticket = this.subJobTicket();
    const { intervalMs, timedOut, timeout } = POLLING.detection;
    return pollEvery(intervalMs, async ({ polls, elapsedMs }) => {
      const address = statusAddress('/api/detect-instruments-status', {
        job_id: jobId,
        instrumentalation_id: instrumentalationId ?? undefined, // only when the start answer carried one
      });
      const answer = await getJson(address);
      if (!this.isCurrentSubJob(ticket)) throw new StaleJob();
      if (answer?.status === 'SUCCEEDED') {
        this.updateInstrumentProgress('Instruments detected!', 40);
        const names = Array.isArray(answer.detected_instruments) ? answer.detected_instruments : [];
        return { done: true, value: names };
      }
      if (answer?.status === 'FAILED') throw new Error(detectionFailure(answer.error));
      const percent = progressPercent('detection', elapsedMs, this.subJobSongSeconds());
      this.updateInstrumentProgress(`Analyzing track... ${percent}%`, percent);
      if (timedOut({ polls, elapsedMs })) throw new Error(timeout);
      return { done: false };
    });
  },

  /** Polls every isolation job in passes; resolves with instrument name -> address. */
  pollInstrumentIsolations(jobs) {
    const ticket = this.subJobTicket();
    const { intervalMs, timedOut, timeout } = POLLING.isolation;
    const outputs = {};
    let finished = 0;
    return pollEvery(intervalMs, async ({ polls, elapsedMs }) => {
      const open = jobs.filter((job) => !Object.hasOwn(outputs, job.instrument));
      const answers = await Promise.all(open.map(async (job) => [job, await getJson(
        statusAddress('/api/isolate-instrument-status', { job_id: job.job_id, instrument: job.instrument }),
      )]));
      if (!this.isCurrentSubJob(ticket)) throw new StaleJob();
      let allDone = true;
      for (const [job, answer] of answers) {
        if (answer?.status === 'SUCCEEDED' && answer.output_url) {
          outputs[job.instrument] = answer.output_url;
          finished += 1;
        } else if (answer?.status === 'FAILED') {
          console.warn(`🔀 Isolation of ${job.instrument} failed:`, answer.error);
        } else {
          allDone = false;
        }
      }
      if (allDone) {
        this.updateInstrumentProgress('Loading stems...', 95);
        return { done: true, value: outputs };
      }
      const percent = progressPercent('isolation', elapsedMs, this.subJobSongSeconds());
      this.updateInstrumentProgress(`Isolating instruments... ${finished}/${jobs.length} complete`, percent);
      if (timedOut({ polls, elapsedMs })) throw new Error(timeout);
      return { done: false };
    });
  },
};
