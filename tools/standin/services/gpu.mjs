// The GPU job service: job submission and status under /v2/<endpoint>/, behind a
// bearer key, with CORS for the page's origin.
import { timingSafeEqual } from 'node:crypto';
import { HttpError, answerPreflight, corsHeaders, parseJsonBody, send, sendJson } from '../lib/http.mjs';
import { readLoggedBody } from '../lib/requestLog.mjs';

const JSON_LIMIT = 1 << 20;
const CORS_RULE = { methods: ['GET', 'POST'], headers: ['authorization', 'content-type'] };
const ROUTE = /^\/v2\/([A-Za-z0-9_-]+)\/(?:(run)|status\/([A-Za-z0-9_-]+))$/;
export const RUN_INPUT_FIELDS = ['audio_url', 'model', 'job_id', 'output_format', 'quality', 'quality_mode'];

const gpuError = (status, message) => new HttpError(status, message, { error: message });

function isAuthorised(header, apiKey) {
  if (!apiKey) return false;
  const given = Buffer.from(header ?? '');
  const wanted = Buffer.from(`Bearer ${apiKey}`);
  return given.length === wanted.length && timingSafeEqual(given, wanted);
}

/** Checks a run request body; answers its `input` or throws a 400. */
export function readRunInput(body) {
  const request = parseJsonBody(body);
  const input = request?.input;
  if (input === null || typeof input !== 'object' || Array.isArray(input)) {
    throw gpuError(400, 'Request body must be a JSON object {"input": {...}}');
  }
  for (const field of RUN_INPUT_FIELDS) {
    if (typeof input[field] !== 'string' || input[field] === '') {
      throw gpuError(400, `input.${field} must be a non-empty text`);
    }
  }
  return input;
}

export function createGpu(ctx) {
  const allowedOrigin = ctx.addresses.webOrigin;

  function status(res, endpoint, id, cors) {
    const steered = ctx.steering.take('statusHttp');
    if (steered) return send(res, steered.status, steered.body, cors);
    const scripted = ctx.steering.nextStatus();
    if (scripted !== undefined && scripted !== 'REAL') return sendJson(res, 200, scripted, cors);
    const job = ctx.jobs.get(endpoint, id);
    if (!job) throw gpuError(404, `No job ${id}`);
    sendJson(res, 200, ctx.jobs.answer(job), cors);
  }

  function run(res, endpoint, body, cors) {
    const steered = ctx.steering.take('run');
    if (steered) return send(res, steered.status, steered.body, cors);
    const job = ctx.jobs.submit(endpoint, readRunInput(body), ctx.steering.jobOptions());
    sendJson(res, 200, { id: job.id, status: 'IN_QUEUE' }, cors);
  }

  return async (req, res, url) => {
    const entry = ctx.log.record('gpu', req, url);
    if (req.method === 'OPTIONS') return answerPreflight(req, res, { allowedOrigin, ...CORS_RULE });
    const cors = corsHeaders(req, allowedOrigin);
    try {
      const body = await readLoggedBody(req, entry, JSON_LIMIT);
      const route = ROUTE.exec(url.pathname);
      if (!route) throw gpuError(404, 'Not found');
      if (!isAuthorised(req.headers.authorization, ctx.runpodApiKey)) throw gpuError(401, 'Unauthorized');
      const [, endpoint, isRun, jobId] = route;
      if (isRun) {
        if (req.method !== 'POST') throw gpuError(405, 'Use POST');
        return run(res, endpoint, body, cors);
      }
      if (req.method !== 'GET') throw gpuError(405, 'Use GET');
      return status(res, endpoint, jobId, cors);
    } catch (error) {
      if (!(error instanceof HttpError)) throw error;
      // The page must be able to read refusals, so they carry the CORS headers too.
      sendJson(res, error.status, { error: error.body.error ?? error.message }, cors);
    }
  };
}
