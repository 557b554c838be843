// Separation jobs of the GPU job service: their life from the queue to the stems, and
// the status answers the service gives about them.
import { randomUUID } from 'node:crypto';
import { mkdir, rm } from 'node:fs/promises';
import path from 'node:path';
import { computeLevels } from './levels.mjs';
import { STEM_NAMES, separateSong } from './separate.mjs';
import { findStoredAudio } from './storedAudio.mjs';

/** Runs at most `limit` tasks at once, in submission order. */
export class TaskQueue {
  #running = 0;
  #waiting = [];

  constructor(limit) {
    this.limit = limit;
  }

  run(task) {
    return new Promise((resolve, reject) => {
      this.#waiting.push(() => task().then(resolve, reject));
      this.#next();
    });
  }

  #next() {
    if (this.#running >= this.limit || this.#waiting.length === 0) return;
    this.#running += 1;
    this.#waiting.shift()().finally(() => {
      this.#running -= 1;
      this.#next();
    });
  }
}

export class JobService {
  #jobs = new Map();
  #queue;

  constructor({ store, addresses, workDir, signal, concurrency = 2 }) {
    this.store = store;
    this.addresses = addresses;
    this.workDir = workDir;
    this.signal = signal;
    this.#queue = new TaskQueue(concurrency);
  }

  submit(endpoint, input, options) {
    const job = {
      id: `${randomUUID()}-u1`, endpoint, input, options,
      state: 'queued', polls: 0, progress: 0, stage: 'Queued',
      submittedAt: Date.now(), startedAt: null, endedAt: null, output: null, error: null,
    };
    this.#jobs.set(job.id, job);
    setTimeout(() => this.#start(job), options.delayMs).unref();
    return job;
  }

  get(endpoint, id) {
    const job = this.#jobs.get(id);
    return job?.endpoint === endpoint ? job : null;
  }

  /**
   * The status answer for one poll. A job answers IN_QUEUE for its first `queuedPolls`
   * polls and IN_PROGRESS for at least `progressPolls` more, however fast it finishes.
   */
  answer(job) {
    job.polls += 1;
    const { queuedPolls, progressPolls } = job.options;
    if (job.state === 'queued' || job.polls <= queuedPolls) return { id: job.id, status: 'IN_QUEUE' };
    const ended = job.state === 'completed' || job.state === 'failed';
    if (!ended || job.polls <= queuedPolls + progressPolls) {
      return { id: job.id, status: 'IN_PROGRESS', output: { progress: Math.min(job.progress, 95), status: job.stage } };
    }
    const times = { delayTime: job.startedAt - job.submittedAt, executionTime: job.endedAt - job.startedAt };
    if (job.state === 'failed') return { id: job.id, status: 'FAILED', ...times, error: job.error };
    return { id: job.id, status: 'COMPLETED', ...times, output: job.output };
  }

  #start(job) {
    if (this.signal.aborted) return;
    if (job.options.fail) {
      job.startedAt = Date.now();
      this.#end(job, { error: job.options.fail });
      return;
    }
    this.#queue.run(() => this.#run(job)).catch((error) => console.error(`stand-in job ${job.id}: ${error.stack}`));
  }

  #stage(job, stage, progress) {
    Object.assign(job, { stage, progress });
  }

  async #run(job) {
    Object.assign(job, { state: 'running', startedAt: Date.now() });
    this.#stage(job, 'Fetching audio', 5);
    const workDir = path.join(this.workDir, job.id);
    try {
      const song = await findStoredAudio(job.input.audio_url, this);
      await mkdir(workDir, { recursive: true });
      const { files } = await separateSong(song.file, workDir, {
        signal: this.signal,
        onStage: (stage, progress) => this.#stage(job, stage, progress),
      });
      this.#stage(job, 'Computing waveforms', 90);
      const waveforms = {};
      for (const name of STEM_NAMES) waveforms[name] = await computeLevels(files[name]);
      this.#stage(job, 'Uploading stems', 95);
      const stems = {};
      const wavStems = {};
      for (const name of STEM_NAMES) {
        const key = `stems/${job.id}/${name}.wav`;
        await this.store.putFile('stems', key, files[name], 'audio/wav');
        stems[name] = `http://${this.addresses.storageHost('stems', 'global')}/${key}`;
        wavStems[name] = `http://${this.addresses.storageHost('stems', 'regional')}/${key}`;
      }
      this.#end(job, { output: { stems, waveforms, wav_stems: wavStems } });
    } catch (error) {
      if (!this.signal.aborted) this.#end(job, { error: error.message });
    } finally {
      await rm(workDir, { recursive: true, force: true });
    }
  }

  #end(job, { output = null, error = null }) {
    Object.assign(job, { state: error ? 'failed' : 'completed', output, error, endedAt: Date.now() });
  }
}
