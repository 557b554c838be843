// Pure rules of the separation client, shared with the separation run: the storage-to-CDN
// rewrite, the job request body, the status address, the simulated progress curve and the
// translation of upload failures. Nothing here touches the DOM or the network.

/** The job request body for one uploaded song. */
export function buildJobRequestBody(audioUrl, modelId, quality, nowMs) {
  return {
    input: {
      audio_url: audioUrl,
      model: modelId || 'htdemucs_ft',
      job_id: `job_${nowMs}`,
      output_format: 'both',
      quality,
      quality_mode: quality === 'studio' ? 'studio_quality' : 'high_quality',
    },
  };
}

/**
 * The status address of a job: the run address with its trailing `/run` path segment replaced
 * by `/status/<id>`. A run address whose path does not end in `/run` is polled as it is.
 */
export function deriveStatusUrl(runUrl, jobId) {
  let url;
  try {
    url = new URL(runUrl);
  } catch {
    return runUrl;
  }
  const match = /^(.*)\/run\/?$/.exec(url.pathname);
  if (!match) return runUrl;
  url.pathname = `${match[1]}/status/${encodeURIComponent(jobId)}`;
  return url.toString();
}

/**
 * Rewrites an address on one of the storage hosts to the CDN host, keeping scheme, path and
 * query. Hosts are compared exactly after parsing; anything else passes unchanged.
 */
export function rewriteToCdn(value, storageHosts, cdnHost) {
  if (typeof value !== 'string' || value === '' || !cdnHost) return value;
  let parsed;
  try {
    parsed = new URL(value);
  } catch {
    return value;
  }
  const forms = storageHosts.map((h) => String(h).toLowerCase());
  if (!forms.includes(parsed.host)) return value;
  // Splice the host into the original text so the rest of the address stays byte for byte.
  const parts = /^([a-z][a-z0-9+.-]*:\/\/)([^/?#]*)(.*)$/is.exec(value);
  if (!parts || parts[2].toLowerCase() !== parsed.host) return value;
  return parts[1] + cdnHost + parts[3];
}

/** A copy of a stem map with every address rewritten; a non-object passes unchanged. */
export function rewriteStemMap(stems, storageHosts, cdnHost) {
  if (!stems || typeof stems !== 'object') return stems;
  const out = {};
  for (const [name, url] of Object.entries(stems)) out[name] = rewriteToCdn(url, storageHosts, cdnHost);
  return out;
}

/** Run-scale progress (0 to 10) of an upload percentage, halves rounded up. */
export function uploadEventProgress(percent) {
  return Math.floor((percent + 5) / 10);
}

/** Progress and description shown for a job that reports none, by poll count. */
export function simulatedProgress(pollCount) {
  if (pollCount < 5) return { progress: 20 + 3 * pollCount, description: 'Model loading and initializing...' };
  if (pollCount < 15) return { progress: 35 + 5 * (pollCount - 5), description: 'Analyzing and separating audio...' };
  return { progress: Math.min(85 + (pollCount - 15), 95), description: 'Finalizing stem separation...' };
}

const UPLOAD_ERROR_TEXTS = [
  [['Failed to get upload URL'], 'Unable to get S3 upload URL. Please ensure the app is properly deployed with AWS credentials.'],
  [['S3 upload failed'], 'Direct upload to S3 failed. This may be a temporary issue, please try again.'],
  [['NetworkError', 'Failed to fetch', 'Network error'], 'Network error during upload. Please check your internet connection.'],
];

/** The text passed on for an upload failure, or null when the failure passes unchanged. */
export function translateUploadError(message) {
  const text = String(message ?? '');
  for (const [needles, translated] of UPLOAD_ERROR_TEXTS) {
    if (needles.some((n) => text.includes(n))) return translated;
  }
  return null;
}

/** The message of a failed job: its `error` as text, else "Processing failed". */
export function describeJobError(error) {
  if (!error) return 'Processing failed';
  return typeof error === 'string' ? error : JSON.stringify(error);
}

/** Whether a failed status answer is worth asking again (rate limit or server trouble). */
export function isRetryableStatus(status) {
  return status === 429 || (status >= 500 && status <= 599);
}
