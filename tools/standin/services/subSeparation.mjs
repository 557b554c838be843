// The back-end's sub-separation routes on the web origin: start a drum, vocal, detection or
// isolation job with a JSON POST, follow it with a status GET. Steered by the `subJobs` member.
import { HttpError, isJsonType, parseJsonBody, send, sendJson } from '../lib/http.mjs';
import { readLoggedBody } from '../lib/requestLog.mjs';
import { DEFAULT_DETECTED } from '../separation/subJobs.mjs';

const JSON_LIMIT = 1 << 16;

const text = { check: (v) => typeof v === 'string' && v.trim() !== '', what: 'a non-empty text' };
const address = { check: (v) => typeof v === 'string' && /^https?:\/\/\S+$/.test(v), what: 'an http(s) address' };
const id = { check: (v) => v === null || (typeof v === 'string' && v !== '') || Number.isInteger(v), what: 'an id or null' };
const seconds = { check: (v) => typeof v === 'number' && Number.isFinite(v) && v > 0, what: 'a number of seconds above 0' };

/** Start routes: job kind, required and optional body members. */
const STARTS = {
  '/api/process-drum-separation': {
    kind: 'drums', required: { drums_url: address }, optional: { user_id: text, quillation_id: id, cropped_duration_seconds: seconds },
  },
  '/api/process-vocal-separation': {
    kind: 'vocals', required: { audio_url: address }, optional: { user_id: text, quillation_id: id, cropped_duration_seconds: seconds },
  },
  '/api/detect-instruments': {
    kind: 'detection', required: { audio_url: address }, optional: { user_id: text, quillation_id: id, cropped_duration_seconds: seconds },
  },
  '/api/isolate-instrument': {
    kind: 'isolation', required: { audio_url: address, instrument: text },
    optional: { user_id: text, quillation_id: id, instrumentalation_id: id },
  },
};

/** Status routes: job kind and the query values they take besides job_id. */
const STATUSES = {
  '/api/drum-separation-status': { kind: 'drums', extra: [] },
  '/api/vocal-separation-status': { kind: 'vocals', extra: [] },
  '/api/detect-instruments-status': { kind: 'detection', extra: ['instrumentalation_id'] },
  '/api/isolate-instrument-status': { kind: 'isolation', extra: ['instrument'] },
};

/** True for the paths this module answers. */
export const isSubSeparationPath = (pathname) => Object.hasOwn(STARTS, pathname) || Object.hasOwn(STATUSES, pathname);

const refusal = (message) => new HttpError(400, message, { error: message });

/** Checks a start body against its route; answers the body or throws a 400 naming the member. */
export function readStartBody(route, contentType, body) {
  if (!isJsonType(contentType)) throw refusal('Content-Type must be application/json');
  let input;
  try {
    input = parseJsonBody(body);
  } catch (error) {
    throw refusal(error.message);
  }
  if (input === null || typeof input !== 'object' || Array.isArray(input)) throw refusal('Request body must be a JSON object');
  for (const [name, rule] of Object.entries(route.required)) {
    if (!rule.check(input[name])) throw refusal(`${name} must be ${rule.what}`);
  }
  for (const [name, value] of Object.entries(input)) {
    if (Object.hasOwn(route.required, name)) continue;
    const rule = route.optional[name];
    if (!rule) throw refusal(`Unknown member ${name}`);
    if (!rule.check(value)) throw refusal(`${name} must be ${rule.what}`);
  }
  return input;
}

export function createSubSeparation(ctx) {
  const steering = () => ctx.steering.rule('subJobs') ?? {};

  function takeStartRefusal(kind) {
    const rules = steering().start;
    const rule = rules?.[kind];
    if (!rule) return null;
    if (rule.times !== undefined && (rule.times -= 1) <= 0) delete rules[kind];
    return { status: rule.status ?? 500, body: rule.body ?? null };
  }

  function jobOptions(kind, input) {
    const steer = steering();
    const options = { runningPolls: steer.runningPolls ?? 1, fail: steer.fail?.[kind] ?? null };
    if (kind === 'drums') options.outputs = steer.drumOutputs;
    if (kind === 'vocals') options.outputs = steer.vocalOutputs;
    if (kind === 'detection') options.detected = steer.detected ?? DEFAULT_DETECTED;
    if (kind === 'isolation') {
      options.fail = steer.failInstruments?.[input.instrument] ?? null;
      options.runningPolls = steer.instrumentPolls?.[input.instrument] ?? options.runningPolls;
    }
    return options;
  }

  async function start(req, res, entry, route) {
    if (req.method !== 'POST') throw refusal('Use POST');
    const body = await readLoggedBody(req, entry, JSON_LIMIT);
    const input = readStartBody(route, req.headers['content-type'], body);
    const steered = takeStartRefusal(route.kind);
    if (steered) return send(res, steered.status, steered.body);
    if (route.kind === 'isolation' && steering().refuseInstruments?.includes(input.instrument)) {
      return sendJson(res, 500, { error: `Isolation of ${input.instrument} is not available` });
    }
    const job = ctx.subJobs.submit(route.kind, input, jobOptions(route.kind, input));
    const answer = { job_id: job.id, status: 'PENDING' };
    if (job.instrumentalationId) answer.instrumentalation_id = job.instrumentalationId;
    sendJson(res, 200, answer);
  }

  function status(req, res, url, route) {
    if (req.method !== 'GET') throw refusal('Use GET');
    const jobId = url.searchParams.get('job_id');
    if (!jobId) throw refusal('job_id is required');
    const scripted = steering().status?.[route.kind];
    if (scripted?.length) {
      const next = scripted.shift();
      if (next !== 'REAL') return sendJson(res, 200, next);
    }
    const job = ctx.subJobs.get(jobId);
    if (!job || job.kind !== route.kind) return sendJson(res, 200, { job_id: jobId, status: 'FAILED', error: `Unknown job ${jobId}` });
    for (const name of route.extra) {
      const given = url.searchParams.get(name);
      const own = name === 'instrument' ? job.input.instrument : job.instrumentalationId;
      if (given !== null && given !== own) {
        return sendJson(res, 200, { job_id: jobId, status: 'FAILED', error: `Job ${jobId} does not belong to ${name} ${given}` });
      }
      if (given === null && name === 'instrument') throw refusal('instrument is required');
    }
    sendJson(res, 200, ctx.subJobs.answer(job));
  }

  /** Answers one request of a sub-separation path; `entry` is its request log entry. */
  return async (req, res, url, entry) => {
    try {
      const route = STARTS[url.pathname];
      if (route) return await start(req, res, entry, route);
      return status(req, res, url, STATUSES[url.pathname]);
    } catch (error) {
      if (!(error instanceof HttpError)) throw error;
      sendJson(res, error.status, { error: error.body?.error ?? error.message });
    }
  };
}
