// What tests have asked the services to do instead of their normal behaviour.
// The accepted shape is documented in README.md ("Steering").
import { HttpError } from './http.mjs';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isCount = (v) => Number.isInteger(v) && v >= 0;

function fail(message) {
  throw new HttpError(400, message);
}

function checkTimes(name, rule) {
  if (rule.times !== undefined && !(isCount(rule.times) && rule.times > 0)) {
    fail(`${name}.times must be a whole number above 0`);
  }
}

/** {status, body, times}: answer literally; status defaults to 200. */
function literal(name, rule) {
  if (!isObject(rule)) fail(`${name} must be an object {status, body, times}`);
  const unknown = Object.keys(rule).filter((k) => !['status', 'body', 'times'].includes(k));
  if (unknown.length) fail(`${name} has unknown members: ${unknown.join(', ')}`);
  const status = rule.status ?? 200;
  if (!Number.isInteger(status) || status < 200 || status > 599) fail(`${name}.status must be an HTTP status from 200 to 599`);
  checkTimes(name, rule);
  return { status, body: rule.body ?? null, times: rule.times ?? Infinity };
}

/** {status, body, times} as `literal`, or {drop: true, times}: close the connection. */
function literalOrDrop(name, rule) {
  if (isObject(rule) && rule.drop !== undefined) {
    if (rule.drop !== true) fail(`${name}.drop must be true`);
    checkTimes(name, rule);
    return { drop: true, times: rule.times ?? Infinity };
  }
  return literal(name, rule);
}

const VALIDATORS = {
  uploadUrl: literal,
  run: literal,
  statusHttp: literal,
  upload: literalOrDrop,
  probe: literalOrDrop,
  statusSequence(name, list) {
    if (!Array.isArray(list)) fail('statusSequence must be an array of status answers or "REAL"');
    for (const item of list) {
      if (item !== 'REAL' && !isObject(item)) fail('statusSequence items must be objects or "REAL"');
    }
    return [...list];
  },
  job(name, rule) {
    if (!isObject(rule)) fail('job must be an object {delayMs, queuedPolls, progressPolls, fail}');
    for (const [key, value] of Object.entries(rule)) {
      if (['delayMs', 'queuedPolls', 'progressPolls'].includes(key)) {
        if (!isCount(value)) fail(`job.${key} must be a whole number of at least 0`);
      } else if (key === 'fail') {
        if (typeof value !== 'string' || !value) fail('job.fail must be a non-empty text');
      } else {
        fail(`job has an unknown member: ${key}`);
      }
    }
    return { ...rule };
  },
};

export const JOB_DEFAULTS = Object.freeze({ delayMs: 0, queuedPolls: 1, progressPolls: 1, fail: null });

export class Steering {
  #rules = {};

  /** Validates a whole steering object, then applies it; a member set to null clears its rule. */
  set(update) {
    if (!isObject(update)) fail('steering must be a JSON object');
    const next = {};
    for (const [name, value] of Object.entries(update)) {
      const validate = VALIDATORS[name];
      if (!validate) fail(`unknown steering member: ${name} (known: ${Object.keys(VALIDATORS).join(', ')})`);
      next[name] = value === null ? null : validate(name, value);
    }
    for (const [name, rule] of Object.entries(next)) {
      if (rule === null) delete this.#rules[name];
      else this.#rules[name] = rule;
    }
    return this.snapshot();
  }

  reset() {
    this.#rules = {};
  }

  /** Takes one use of a counted rule (uploadUrl, upload, probe, run, statusHttp); null when none applies. */
  take(name) {
    const rule = this.#rules[name];
    if (!rule) return null;
    rule.times -= 1;
    if (rule.times <= 0) delete this.#rules[name];
    return rule;
  }

  /** The next element of the status sequence, or undefined once it is used up. */
  nextStatus() {
    const list = this.#rules.statusSequence;
    if (!list) return undefined;
    const item = list.shift();
    if (list.length === 0) delete this.#rules.statusSequence;
    return item;
  }

  /** Options for a job submitted now. */
  jobOptions() {
    return { ...JOB_DEFAULTS, ...this.#rules.job };
  }

  snapshot() {
    return JSON.parse(JSON.stringify(this.#rules, (k, v) => (v === Infinity ? null : v)));
  }
}
