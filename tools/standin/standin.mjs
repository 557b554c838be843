// Starts every listener of the stand-in on one port: one loopback address per service.
import http from 'node:http';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { SERVICE_IPS, STORAGE_FORMS, addressesFor } from './addresses.mjs';
import { REPO_ROOT } from './repoRoot.mjs';
import { HttpError, sendJson } from './lib/http.mjs';
import { UploadSigner } from './lib/presign.mjs';
import { RequestLog } from './lib/requestLog.mjs';
import { Steering } from './lib/steering.mjs';
import { ObjectStore } from './lib/store.mjs';
import { JobService } from './separation/jobs.mjs';
import { createAuthState } from './auth/state.mjs';
import { createAuth } from './services/auth.mjs';
import { createCdn } from './services/cdn.mjs';
import { createGpu } from './services/gpu.mjs';
import { createStorage } from './services/storage.mjs';
import { createWeb } from './services/web.mjs';

export const DEFAULT_MAX_UPLOAD_BYTES = 2 * 1024 ** 3;

function listen(server, ip, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, ip, () => {
      server.off('error', reject);
      resolve();
    });
  });
}

/** Wraps a service so that HttpErrors become JSON answers and nothing else escapes. */
function guarded(name, handler, say) {
  return async (req, res) => {
    let url;
    try {
      url = new URL(req.url, `http://${req.headers.host ?? 'standin'}`);
    } catch {
      return sendJson(res, 400, { message: 'Malformed request address' });
    }
    if (say) res.on('finish', () => say(`${name} ${req.method} ${url.pathname} -> ${res.statusCode}`));
    try {
      await handler(req, res, url);
    } catch (error) {
      if (res.headersSent) {
        res.destroy();
      } else if (error instanceof HttpError) {
        sendJson(res, error.status, error.body);
      } else if (error.code === 'ERR_STREAM_PREMATURE_CLOSE' || error.code === 'ECONNRESET') {
        res.destroy();
      } else {
        console.error(`stand-in ${name}: ${error.stack ?? error}`);
        sendJson(res, 500, { message: 'Internal error of the stand-in' });
      }
    }
  };
}

/**
 * Starts the stand-in. Options: port, testMode, dataDir, runpodApiKey, authJwtSecret,
 * repoRoot, maxUploadBytes, verbose. Answers {addresses, ctx, close()}.
 */
export async function startStandin({
  port, testMode = false, dataDir, runpodApiKey = '', authJwtSecret, repoRoot = REPO_ROOT,
  maxUploadBytes = DEFAULT_MAX_UPLOAD_BYTES, verbose = false,
}) {
  await mkdir(dataDir, { recursive: true });
  const addresses = addressesFor(port);
  const stop = new AbortController();
  const store = new ObjectStore(dataDir);
  const say = verbose ? (line) => console.log(`[stand-in] ${line}`) : null;
  const ctx = {
    addresses, store, testMode, repoRoot, maxUploadBytes, runpodApiKey,
    signer: new UploadSigner(),
    auth: createAuthState({
      secret: authJwtSecret, addresses,
      onMail: say ? (m) => say(`e-mail to ${m.to} (${m.type}): ${m.link}`) : undefined,
    }),
    steering: new Steering(),
    log: new RequestLog({ enabled: testMode }),
    jobs: new JobService({ store, addresses, workDir: path.join(dataDir, 'work'), signal: stop.signal }),
  };
  const listeners = [
    ['web', SERVICE_IPS.web, createWeb(ctx)],
    ['auth', SERVICE_IPS.auth, createAuth(ctx)],
    ['gpu', SERVICE_IPS.gpu, createGpu(ctx)],
    ...STORAGE_FORMS.map((s) => [`storage(${s.bucket},${s.form})`, s.ip,
      createStorage(ctx, { bucket: s.bucket, host: `${s.ip}:${port}` })]),
    ['cdn', SERVICE_IPS.cdn, createCdn(ctx)],
  ];
  const servers = [];
  const close = async () => {
    stop.abort();
    await Promise.all(servers.map((server) => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    })));
  };
  try {
    for (const [name, ip, handler] of listeners) {
      const server = http.createServer(guarded(name, handler, say));
      servers.push(server);
      await listen(server, ip, port);
    }
  } catch (error) {
    await close();
    const where = error.address ? ` on ${error.address}:${port}` : '';
    throw new Error(error.code === 'EADDRINUSE'
      ? `port ${port} is already in use${where}: stop the other process or set QUILL_PORT`
      : `cannot listen${where}: ${error.message}`);
  }
  return { addresses, ctx, close };
}
