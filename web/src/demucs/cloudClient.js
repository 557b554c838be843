// The separation client: uploads one song through a presigned address, submits the GPU job,
// follows it to its end and reports every step through one progress callback.
import { getConfig } from '../api/config.js';
import {
  buildJobRequestBody,
  deriveStatusUrl,
  describeJobError,
  isRetryableStatus,
  rewriteStemMap,
  simulatedProgress,
  translateUploadError,
  uploadEventProgress,
} from './separationRules.js';

/** Delay between two status requests of a running job. */
export const POLL_INTERVAL_MS = 5000;
/** Failed status requests (429, 5xx, no connection) tolerated in a row before the run fails. */
export const MAX_STATUS_RETRIES = 3;
/** Session storage key of the job being followed: {jobId, statusUrl}. */
export const PENDING_JOB_KEY = 'quillorbit_pending_job';

const UPLOAD_URL_PATH = '/api/get-s3-upload-url';
const DEFAULT_MODEL = 'htdemucs_ft';

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function putFile(uploadUrl, file, contentType, onUploadProgress) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('PUT', uploadUrl);
    xhr.setRequestHeader('Content-Type', contentType);
    xhr.upload.onprogress = (event) => {
      if (event.lengthComputable && event.total > 0) {
        onUploadProgress?.(Math.round((event.loaded / event.total) * 100));
      }
    };
    xhr.onload = () => {
      if (xhr.status >= 200 && xhr.status < 300) resolve();
      else reject(new Error(`S3 upload failed: ${xhr.status} ${xhr.statusText}`));
    };
    xhr.onerror = () => reject(new Error('Network error during S3 upload'));
    xhr.onabort = () => reject(new Error('Upload was aborted'));
    xhr.send(file); // the file object itself: the browser streams it, no copy in memory
  });
}

export class CloudDemucsClient {
  constructor() {
    this.isProduction = true;
    this.currentConfig = getConfig();
    this.setupVisibilityHandler();
  }

  /** Answers the cloud status at once, without any request. */
  checkServerStatus() {
    return Promise.resolve({ status: 'online', mode: 'cloud', gpu_available: true });
  }

  /** Separates one song file; answers the stem result or rejects with a readable error. */
  async processAudioFile(file, modelId = DEFAULT_MODEL, onProgress, returnUrls = true, quality = 'standard') {
    try {
      onProgress({ type: 'uploading', progress: 0, details: 'Preparing upload...' });
      const publicUrl = await this.uploadToTempStorage(file, (percent) => {
        onProgress({
          type: 'uploading',
          progress: uploadEventProgress(percent),
          details: `Uploading audio... ${percent}%`,
        });
      });
      this.originalUploadUrl = publicUrl;
      onProgress({ type: 'processing', progress: 20, details: 'Sending to processing server...' });
      return await this.processWithRunPod(publicUrl, modelId || DEFAULT_MODEL, onProgress, quality);
    } catch (error) {
      console.error('❌ Separation failed:', error);
      throw error;
    }
  }

  /** Runs the presigned-upload exchange for one file; answers its public address. */
  async uploadToTempStorage(file, onUploadProgress) {
    try {
      const fileType = file.type || 'audio/wav';
      const response = await fetch(UPLOAD_URL_PATH, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ fileName: file.name, fileType }),
      });
      if (!response.ok) {
        const body = await response.json().catch(() => ({}));
        const message = typeof body?.message === 'string' && body.message;
        throw new Error(message || `Failed to get upload URL: ${response.status}`);
      }
      const { uploadUrl, publicUrl } = (await response.json()) ?? {};
      if (!uploadUrl || !publicUrl) throw new Error('Invalid response from upload URL endpoint');
      await putFile(uploadUrl, file, fileType, onUploadProgress);
      return publicUrl;
    } catch (error) {
      console.error('❌ Upload failed:', error);
      const translated = translateUploadError(error?.message);
      throw translated ? new Error(translated) : error;
    }
  }

  /** A stem map with its storage addresses moved to the CDN. */
  rewriteStems(stems) {
    const { storageHosts, cdnHost } = this.currentConfig;
    return rewriteStemMap(stems, storageHosts, cdnHost);
  }

  /** Submits the job for an uploaded song and answers its stem result. */
  async processWithRunPod(audioUrl, modelId, onProgress, quality) {
    const { backendUrl, runpodApiKey } = this.currentConfig;
    console.log(`🚀 Submitting separation job (${modelId}, ${quality === 'studio' ? 4 : 1} shift(s))`);
    const response = await fetch(backendUrl, {
      method: 'POST',
      headers: { Authorization: `Bearer ${runpodApiKey}`, 'Content-Type': 'application/json' },
      body: JSON.stringify(buildJobRequestBody(audioUrl, modelId, quality, Date.now())),
    });
    if (!response.ok) throw new Error(`RunPod processing failed: ${response.status}`);
    const answer = (await response.json()) ?? {};
    const originalUploadUrl = this.originalUploadUrl;

    if (answer.status === 'success' && answer.stems) {
      onProgress({ type: 'complete', progress: 100, details: 'Processing complete!' });
      const wavStems = answer.wav_stems ? this.rewriteStems(answer.wav_stems) : null;
      if (wavStems) this.wavStemUrls = wavStems;
      return {
        stems: this.rewriteStems(answer.stems),
        waveforms: answer.waveforms,
        wav_stems: wavStems,
        duration: answer.duration,
        originalUploadUrl,
      };
    }
    if (answer.id) return this.pollForCompletion(answer.id, onProgress);
    if (answer.output?.stems) {
      return {
        stems: this.rewriteStems(answer.output.stems),
        waveforms: answer.output.waveforms,
        duration: answer.output.duration ?? answer.duration,
        originalUploadUrl,
      };
    }
    if (answer.stems) {
      return { stems: this.rewriteStems(answer.stems), waveforms: answer.waveforms, duration: answer.duration, originalUploadUrl };
    }
    throw new Error('Unexpected RunPod response format');
  }

  /**
   * Polls one job every POLL_INTERVAL_MS until it completes or fails. Rate limits, server
   * errors and lost connections are asked again a few times; any other refusal ends the run.
   */
  async pollForCompletion(jobId, onProgress) {
    const statusUrl = deriveStatusUrl(this.currentConfig.backendUrl, jobId);
    const headers = { Authorization: `Bearer ${this.currentConfig.runpodApiKey}` };
    let lastProgress = 20;
    let failuresInRow = 0;
    this.savePendingJob(jobId, statusUrl);

    for (let pollCount = 0; ; pollCount += 1) {
      if (pollCount > 0) await delay(POLL_INTERVAL_MS);
      let response;
      try {
        response = await fetch(statusUrl, { headers });
      } catch (error) {
        failuresInRow += 1;
        if (failuresInRow > MAX_STATUS_RETRIES) throw error; // the record stays for a later resumption
        console.warn(`⚠️ Status request failed (${failuresInRow}/${MAX_STATUS_RETRIES}), retrying:`, error);
        continue;
      }
      if (!response.ok) {
        if (!isRetryableStatus(response.status)) {
          this.clearPendingJob();
          throw new Error(`Job status request refused: HTTP ${response.status}`);
        }
        failuresInRow += 1;
        if (failuresInRow > MAX_STATUS_RETRIES) {
          throw new Error(`Job status unavailable: HTTP ${response.status} after ${failuresInRow} attempts`);
        }
        console.warn(`⚠️ Status answered HTTP ${response.status} (${failuresInRow}/${MAX_STATUS_RETRIES}), retrying`);
        continue;
      }
      failuresInRow = 0;

      const job = (await response.json()) ?? {};
      if (job.status === 'COMPLETED') {
        this.clearPendingJob();
        onProgress({ type: 'complete', progress: 100, details: 'Processing complete!' });
        const output = job.output ?? {};
        const wavStems = output.wav_stems ?? job.wav_stems;
        return {
          stems: this.rewriteStems(output.stems ?? job.stems ?? {}),
          waveforms: output.waveforms ?? job.waveforms,
          wav_stems: wavStems ? this.rewriteStems(wavStems) : null,
          originalUploadUrl: this.originalUploadUrl,
        };
      }
      if (job.status === 'FAILED') {
        this.clearPendingJob();
        throw new Error(describeJobError(job.error));
      }

      const reported = job.output?.progress;
      const step = reported !== undefined && reported !== null
        ? { progress: Number(reported), description: job.output.status || 'Processing...' }
        : simulatedProgress(pollCount);
      const progress = Math.round(step.progress);
      if (progress >= lastProgress) {
        lastProgress = progress;
        onProgress({ type: 'processing', progress, details: `${step.description} (${job.status || 'RUNNING'})` });
      }
    }
  }

  /** Listens for the page becoming visible again, to check a pending job at once. */
  setupVisibilityHandler() {
    if (typeof document === 'undefined') return;
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') this.checkAndResumePendingJob();
    });
  }

  /** Records the job being followed; the bearer key is never stored. */
  savePendingJob(jobId, statusUrl) {
    try {
      sessionStorage.setItem(PENDING_JOB_KEY, JSON.stringify({ jobId, statusUrl }));
    } catch (error) {
      console.warn('⚠️ Could not record the pending job:', error);
    }
  }

  clearPendingJob() {
    try {
      sessionStorage.removeItem(PENDING_JOB_KEY);
    } catch (error) {
      console.warn('⚠️ Could not clear the pending job:', error);
    }
  }

  /** One status check of the recorded job; shows its stems when it has completed. */
  async checkAndResumePendingJob() {
    try {
      const raw = sessionStorage.getItem(PENDING_JOB_KEY);
      if (!raw) return;
      const { jobId, statusUrl } = JSON.parse(raw) ?? {};
      if (!statusUrl) throw new Error('Pending job record without a status address');
      console.log(`🔄 Checking pending job ${jobId}`);
      const response = await fetch(statusUrl, {
        headers: { Authorization: `Bearer ${this.currentConfig.runpodApiKey}` },
      });
      if (!response.ok) throw new Error(`Job status request answered HTTP ${response.status}`);
      const job = (await response.json()) ?? {};
      const app = globalThis.app;

      if (job.status === 'COMPLETED') {
        this.clearPendingJob();
        const stems = this.rewriteStems(job.output?.stems ?? job.stems ?? {});
        if (!app) return;
        app.psychedelicViz?.stopProcessing();
        app.stems = stems;
        document.getElementById('loadingContainer')?.classList.remove('active');
        document.getElementById('stemsContainer')?.classList.add('active');
        document.getElementById('quillorbitApp')?.classList.remove('processing');
        document.querySelector('.main')?.classList.add('stems-active');
        await app.displayStems();
        app.showMessage('Separation complete!', 'success');
      } else if (job.status === 'FAILED') {
        this.clearPendingJob();
        console.warn(`⚠️ Pending job ${jobId} failed:`, job.error);
      } else {
        const viz = app?.psychedelicViz;
        if (viz && !viz.animationId) viz.startAnimation();
        const reported = job.output?.progress;
        if (app && reported !== undefined && reported !== null) {
          app.updateVisualizationProgress({ progress: reported, details: job.output.status || 'Processing...' });
        }
      }
    } catch (error) {
      console.warn('⚠️ Pending job check failed:', error);
    }
  }
}
