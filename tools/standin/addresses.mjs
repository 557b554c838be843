// The stand-in's address layout: one port, one loopback address per service.
// Requests are told apart by the address they arrive on (see README.md).

/** Loopback address of each service. */
export const SERVICE_IPS = Object.freeze({
  web: '127.0.0.1',
  auth: '127.0.0.2',
  gpu: '127.0.0.3',
  uploadsRegional: '127.0.0.4',
  audioFilesGlobal: '127.0.0.5',
  audioFilesRegional: '127.0.0.6',
  stemsGlobal: '127.0.0.7',
  stemsRegional: '127.0.0.8',
  cdn: '127.0.0.9',
});

/** Bucket and host form played by each storage address, in the page's fixed order. */
export const STORAGE_FORMS = Object.freeze([
  { ip: SERVICE_IPS.uploadsRegional, bucket: 'uploads', form: 'regional' },
  { ip: SERVICE_IPS.audioFilesGlobal, bucket: 'audio-files', form: 'global' },
  { ip: SERVICE_IPS.audioFilesRegional, bucket: 'audio-files', form: 'regional' },
  { ip: SERVICE_IPS.stemsGlobal, bucket: 'stems', form: 'global' },
  { ip: SERVICE_IPS.stemsRegional, bucket: 'stems', form: 'regional' },
]);

export const BUCKETS = Object.freeze(['uploads', 'audio-files', 'stems']);

/** Endpoint id of the separation endpoint that the page's run address names. */
export const GPU_ENDPOINT = 'standin-demucs';

export const DEFAULT_PORT = 8787;

/** Reads QUILL_PORT (default 8787) and refuses anything but a TCP port number. */
export function portFromEnv(env = process.env) {
  const text = env.QUILL_PORT ?? String(DEFAULT_PORT);
  const port = Number(text);
  if (!/^\d+$/.test(text) || port < 1 || port > 65535) {
    throw new Error(`QUILL_PORT must be a TCP port number, not ${JSON.stringify(text)}`);
  }
  return port;
}

/** Every address of the stand-in for one port. */
export function addressesFor(port) {
  const host = (ip) => `${ip}:${port}`;
  const storageHost = (bucket, form) =>
    host(STORAGE_FORMS.find((s) => s.bucket === bucket && s.form === form).ip);
  return {
    port,
    webOrigin: `http://${host(SERVICE_IPS.web)}`,
    authUrl: `http://${host(SERVICE_IPS.auth)}`,
    gpuOrigin: `http://${host(SERVICE_IPS.gpu)}`,
    backendUrl: `http://${host(SERVICE_IPS.gpu)}/v2/${GPU_ENDPOINT}/run`,
    cdnHost: host(SERVICE_IPS.cdn),
    storageHosts: STORAGE_FORMS.map((s) => host(s.ip)),
    storageHost,
  };
}
