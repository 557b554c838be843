// The back-end's further separations: drums into five parts, vocals into lead and backing,
// instrument detection and one isolation per instrument. Every output is a sox filter of the
// job's own input, as long as it, stored on the stems bucket.
import { randomUUID } from 'node:crypto';
import { mkdir, rm } from 'node:fs/promises';
import path from 'node:path';
import { HttpError } from '../lib/http.mjs';
import { TaskQueue } from './jobs.mjs';
import { decodeSong, run } from './separate.mjs';
import { findStoredAudio } from './storedAudio.mjs';

export const SUB_KINDS = ['drums', 'vocals', 'detection', 'isolation'];

const MID = ['remix', '1v0.5,2v0.5'];
const SIDE = ['remix', '1v0.5,2v-0.5'];
const band = (low, high) => ['sinc', '-t', '50', String(low), 'sinc', `-${high}`, '-t', '100'];

/** Filters of the drum parts, in the order that steered output names take them. */
export const DRUM_FILTERS = [
  ['kick', ['sinc', '-120', '-t', '30']],
  ['snare', band(150, 1000)],
  ['hihat', ['sinc', '-t', '500', '8000']],
  ['toms', band(80, 400)],
  ['cymbals', band(4000, 12000)],
];

/** Filters of the vocal parts: the centre's voice band and the sides' voice band. */
export const VOCAL_FILTERS = [
  ['lead_vocals', [...MID, ...band(300, 3400), 'channels', '2']],
  ['backing_vocals', [...SIDE, ...band(300, 3400), 'channels', '2']],
];

const INSTRUMENT_BANDS = { guitars: [200, 5000], piano: [100, 4000], keys: [300, 6000], strings: [200, 3000], wind: [250, 2500] };

/** The isolation filter of an instrument name (a middle band for names it does not know). */
export const isolationFilter = (instrument) => band(...(INSTRUMENT_BANDS[instrument] ?? [200, 4000]));

export const DEFAULT_DETECTED = Object.freeze(['guitars', 'piano']);

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isNames = (v) => Array.isArray(v) && v.every((n) => typeof n === 'string' && n.trim() !== '');

/**
 * Checks the `subJobs` steering member: {start: {kind: {status, body, times}}, status: {kind:
 * [answer | "REAL"]}, drumOutputs, vocalOutputs, detected: [names], fail: {kind: text},
 * failInstruments: {name: text}, refuseInstruments: [names], runningPolls, instrumentPolls: {name:
 * polls}}; a 400 otherwise.
 */
export function validateSubJobSteering(name, value) {
  const problem = (text) => {
    throw new HttpError(400, `${name}.${text}`);
  };
  if (!isObject(value)) problem('must be an object');
  const known = ['start', 'status', 'drumOutputs', 'vocalOutputs', 'detected', 'fail', 'failInstruments',
    'refuseInstruments', 'runningPolls', 'instrumentPolls'];
  for (const [member, rule] of Object.entries(value)) {
    if (!known.includes(member)) problem(`${member} is unknown (known: ${known.join(', ')})`);
    const perKind = () => {
      if (!isObject(rule)) problem(`${member} must be an object keyed by ${SUB_KINDS.join(', ')}`);
      for (const kind of Object.keys(rule)) if (!SUB_KINDS.includes(kind)) problem(`${member}.${kind} is not a job kind`);
    };
    if (member === 'start') {
      perKind();
      for (const [kind, answer] of Object.entries(rule)) {
        if (!isObject(answer)) problem(`start.${kind} must be {status, body, times}`);
        const status = answer.status ?? 500;
        if (!Number.isInteger(status) || status < 200 || status > 599) problem(`start.${kind}.status must be 200 to 599`);
        if (answer.times !== undefined && !(Number.isInteger(answer.times) && answer.times > 0)) problem(`start.${kind}.times must be above 0`);
      }
    } else if (member === 'status') {
      perKind();
      for (const [kind, list] of Object.entries(rule)) {
        if (!Array.isArray(list) || !list.every((a) => a === 'REAL' || isObject(a))) problem(`status.${kind} must be a list of answers or "REAL"`);
      }
    } else if (['drumOutputs', 'vocalOutputs', 'refuseInstruments'].includes(member)) {
      if (!isNames(rule) || rule.length === 0) problem(`${member} must be a non-empty list of names`);
    } else if (member === 'detected') {
      if (!isNames(rule)) problem('detected must be a list of names');
    } else if (member === 'fail' || member === 'failInstruments') {
      if (!isObject(rule) || !Object.values(rule).every((t) => typeof t === 'string' && t)) problem(`${member} must map names to texts`);
      if (member === 'fail') perKind();
    } else if (member === 'runningPolls') {
      if (!Number.isInteger(rule) || rule < 0) problem('runningPolls must be a whole number of at least 0');
    } else if (member === 'instrumentPolls') {
      if (!isObject(rule) || !Object.values(rule).every((n) => Number.isInteger(n) && n >= 0)) {
        problem('instrumentPolls must map names to whole numbers of at least 0');
      }
    }
  }
  return JSON.parse(JSON.stringify(value));
}

export class SubJobService {
  #jobs = new Map();
  #queue;

  constructor({ store, addresses, workDir, signal, concurrency = 2 }) {
    Object.assign(this, { store, addresses, workDir, signal });
    this.#queue = new TaskQueue(concurrency);
  }

  /**
   * Starts a job of `kind` on `input`; `options` = {outputs (names), detected, fail,
   * runningPolls}. Answers the job.
   */
  submit(kind, input, options) {
    const job = {
      id: `${kind}-${randomUUID()}`, kind, input, options,
      state: 'running', polls: 0, result: null, error: null,
    };
    if (kind === 'detection') job.instrumentalationId = `instr-${randomUUID()}`;
    this.#jobs.set(job.id, job);
    if (options.fail) this.#end(job, { error: options.fail });
    else this.#queue.run(() => this.#run(job)).catch((error) => this.#end(job, { error: error.message }));
    return job;
  }

  get(id) {
    return this.#jobs.get(id) ?? null;
  }

  /** A status answer: RUNNING until the job ended and `runningPolls` polls were answered. */
  answer(job) {
    job.polls += 1;
    const ended = job.state !== 'running';
    if (!ended || job.polls <= job.options.runningPolls) {
      return { job_id: job.id, status: job.polls === 1 && !ended ? 'PENDING' : 'RUNNING' };
    }
    if (job.state === 'failed') return { job_id: job.id, status: 'FAILED', error: job.error };
    return { job_id: job.id, status: 'SUCCEEDED', ...job.result };
  }

  async #run(job) {
    if (this.signal.aborted) return;
    const workDir = path.join(this.workDir, job.id);
    try {
      if (job.kind === 'detection') {
        await findStoredAudio(job.input.audio_url, this);
        this.#end(job, { result: { detected_instruments: [...job.options.detected] } });
        return;
      }
      const source = job.kind === 'drums' ? job.input.drums_url : job.input.audio_url;
      const stored = await findStoredAudio(source, this, job.kind === 'drums' ? 'drums_url' : 'audio_url');
      await mkdir(workDir, { recursive: true });
      const input = path.join(workDir, 'decoded.wav');
      await decodeSong(stored.file, input, workDir, this.signal);
      const filters = this.#filters(job);
      const outputs = {};
      for (const [name, effects] of filters) {
        const file = path.join(workDir, `out-${Object.keys(outputs).length}.wav`);
        await run('sox', ['-D', '-V1', input, '-b', '16', file, ...effects], this.signal);
        const key = `subs/${job.id}/${encodeURIComponent(name).replace(/%/g, '_')}.wav`;
        await this.store.putFile('stems', key, file, 'audio/wav');
        outputs[name] = `http://${this.addresses.storageHost('stems', 'global')}/${key}`;
      }
      if (job.kind === 'isolation') this.#end(job, { result: { output_url: outputs[job.input.instrument] } });
      else this.#end(job, { result: { outputs } });
    } catch (error) {
      if (!this.signal.aborted) this.#end(job, { error: error.message });
    } finally {
      await rm(workDir, { recursive: true, force: true });
    }
  }

  /** [output name, sox effects] of a job: steered names take the default filters in turn. */
  #filters(job) {
    if (job.kind === 'isolation') return [[job.input.instrument, isolationFilter(job.input.instrument)]];
    const defaults = job.kind === 'drums' ? DRUM_FILTERS : VOCAL_FILTERS;
    const names = job.options.outputs ?? defaults.map(([name]) => name);
    return names.map((name, i) => [name, defaults[i % defaults.length][1]]);
  }

  #end(job, { result = null, error = null }) {
    Object.assign(job, { state: error ? 'failed' : 'succeeded', result, error });
  }
}
