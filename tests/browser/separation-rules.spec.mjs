// The separation client's pure rules, checked as tables in the test runner itself.
import { expect, test } from '@playwright/test';
import { stageForDetails } from '../../web/src/app/progressStage.js';
import {
  buildJobRequestBody,
  deriveStatusUrl,
  describeJobError,
  isRetryableStatus,
  rewriteStemMap,
  rewriteToCdn,
  simulatedProgress,
  translateUploadError,
  uploadEventProgress,
} from '../../web/src/demucs/separationRules.js';

const STORAGE = ['uploads.s3.eu-west-1.amazonaws.com', 'audio.s3.amazonaws.com',
  'audio.s3.eu-west-1.amazonaws.com', 'stems.s3.amazonaws.com', 'stems.s3.eu-west-1.amazonaws.com'];
const CDN = 'd111.cloudfront.net';

test('storage addresses move to the CDN host; everything else passes unchanged', () => {
  const cases = [
    ['https://stems.s3.amazonaws.com/job/vocals.mp3?X-Amz=1#t', 'https://d111.cloudfront.net/job/vocals.mp3?X-Amz=1#t'],
    ['https://stems.s3.eu-west-1.amazonaws.com/a/b%20c.wav', 'https://d111.cloudfront.net/a/b%20c.wav'],
    ['https://STEMS.S3.AMAZONAWS.COM/x.wav', 'https://d111.cloudfront.net/x.wav'],
    ['https://d111.cloudfront.net/x.wav', 'https://d111.cloudfront.net/x.wav'],
    // A storage host named only in the path, query or a longer host name is not a storage address.
    ['https://example.com/stems.s3.amazonaws.com/x.wav', 'https://example.com/stems.s3.amazonaws.com/x.wav'],
    ['https://cdn.example/?u=stems.s3.amazonaws.com', 'https://cdn.example/?u=stems.s3.amazonaws.com'],
    ['https://stems.s3.amazonaws.com.evil.example/x', 'https://stems.s3.amazonaws.com.evil.example/x'],
    ['https://evil-stems.s3.amazonaws.com/x', 'https://evil-stems.s3.amazonaws.com/x'],
    ['not a url stems.s3.amazonaws.com', 'not a url stems.s3.amazonaws.com'],
    ['', ''],
    [null, null],
    [undefined, undefined],
    [42, 42],
  ];
  for (const [input, expected] of cases) {
    expect(rewriteToCdn(input, STORAGE, CDN), String(input)).toBe(expected);
    expect(rewriteToCdn(rewriteToCdn(input, STORAGE, CDN), STORAGE, CDN), `twice: ${input}`).toBe(expected);
  }
  // Hosts carry their port: the stand-in's storage and CDN share a port on distinct addresses.
  expect(rewriteToCdn('http://127.0.0.7:4000/s/x.wav', ['127.0.0.7:4000'], '127.0.0.9:4000')).toBe('http://127.0.0.9:4000/s/x.wav');
  expect(rewriteToCdn('http://127.0.0.70:4000/s/x.wav', ['127.0.0.7:4000'], '127.0.0.9:4000')).toBe('http://127.0.0.70:4000/s/x.wav');
  expect(rewriteToCdn('https://stems.s3.amazonaws.com/x', STORAGE, '')).toBe('https://stems.s3.amazonaws.com/x');
  expect(rewriteStemMap({ vocals: 'https://audio.s3.amazonaws.com/v', other: '' }, STORAGE, CDN))
    .toEqual({ vocals: 'https://d111.cloudfront.net/v', other: '' });
  expect(rewriteStemMap(null, STORAGE, CDN)).toBeNull();
});

test('the status address replaces only the trailing /run segment', () => {
  const cases = [
    ['https://api.runpod.ai/v2/abc123/run', 'https://api.runpod.ai/v2/abc123/status/j-1'],
    ['https://api.runpod.ai/v2/abc123/run/', 'https://api.runpod.ai/v2/abc123/status/j-1'],
    ['https://runner.example/v2/run-fast/run', 'https://runner.example/v2/run-fast/status/j-1'],
    ['http://127.0.0.3:4000/v2/runtime/run?x=1', 'http://127.0.0.3:4000/v2/runtime/status/j-1?x=1'],
    // No trailing /run: the run address itself is polled.
    ['https://api.runpod.ai/v2/abc123/runsync', 'https://api.runpod.ai/v2/abc123/runsync'],
    ['https://run.example/', 'https://run.example/'],
  ];
  for (const [runUrl, expected] of cases) expect(deriveStatusUrl(runUrl, 'j-1'), runUrl).toBe(expected);
  expect(deriveStatusUrl('https://h/v2/e/run', '../x?y')).toBe('https://h/v2/e/status/..%2Fx%3Fy');
});

test('job request body: members in order, model and quality mode defaults', () => {
  const cases = [
    [['https://u/song.wav', 'htdemucs_ft', 'high', 1700000000000],
      { audio_url: 'https://u/song.wav', model: 'htdemucs_ft', job_id: 'job_1700000000000', output_format: 'both', quality: 'high', quality_mode: 'high_quality' }],
    [['https://u/song.wav', '', 'studio', 5],
      { audio_url: 'https://u/song.wav', model: 'htdemucs_ft', job_id: 'job_5', output_format: 'both', quality: 'studio', quality_mode: 'studio_quality' }],
    [['https://u/s.wav', 'htdemucs', 'standard', 7],
      { audio_url: 'https://u/s.wav', model: 'htdemucs', job_id: 'job_7', output_format: 'both', quality: 'standard', quality_mode: 'high_quality' }],
  ];
  for (const [args, input] of cases) {
    const body = buildJobRequestBody(...args);
    expect(JSON.stringify(body)).toBe(JSON.stringify({ input }));
  }
});

test('progress scales: upload percentages and the simulated job curve', () => {
  const upload = [[0, 0], [4, 0], [5, 1], [15, 2], [44, 4], [45, 5], [99, 10], [100, 10]];
  for (const [percent, progress] of upload) expect(uploadEventProgress(percent), `${percent}%`).toBe(progress);

  const curve = [0, 1, 2, 3, 4, 5, 6, 14, 15, 16, 24, 25, 26, 100].map((a) => [a, simulatedProgress(a).progress]);
  expect(curve).toEqual([[0, 20], [1, 23], [2, 26], [3, 29], [4, 32], [5, 35], [6, 40], [14, 80],
    [15, 85], [16, 86], [24, 94], [25, 95], [26, 95], [100, 95]]);
  expect([0, 4, 5, 14, 15].map((a) => simulatedProgress(a).description)).toEqual([
    'Model loading and initializing...', 'Model loading and initializing...',
    'Analyzing and separating audio...', 'Analyzing and separating audio...', 'Finalizing stem separation...']);
});

test('failure texts: upload translation, job errors, retryable statuses', () => {
  const uploads = [
    ['Failed to get upload URL: 500', 'Unable to get S3 upload URL. Please ensure the app is properly deployed with AWS credentials.'],
    ['S3 upload failed: 403 Forbidden', 'Direct upload to S3 failed. This may be a temporary issue, please try again.'],
    ['Network error during S3 upload', 'Network error during upload. Please check your internet connection.'],
    ['Failed to fetch', 'Network error during upload. Please check your internet connection.'],
    ['NetworkError when attempting to fetch resource.', 'Network error during upload. Please check your internet connection.'],
    ['network error', null],
    ['Invalid response from upload URL endpoint', null],
    ['Upload was aborted', null],
  ];
  for (const [message, expected] of uploads) expect(translateUploadError(message), message).toBe(expected);

  expect(describeJobError(undefined)).toBe('Processing failed');
  expect(describeJobError('')).toBe('Processing failed');
  expect(describeJobError('CUDA out of memory')).toBe('CUDA out of memory');
  expect(describeJobError({ code: 7 })).toBe('{"code":7}');

  const statuses = [[429, true], [500, true], [503, true], [599, true], [400, false], [401, false], [404, false], [408, false]];
  for (const [status, retry] of statuses) expect(isRetryableStatus(status), String(status)).toBe(retry);
});

test('progress descriptions map to visualisation stages', () => {
  const cases = [
    ['Analyzing and separating audio... (IN_QUEUE)', 'decoder'],
    ['Model loading and initializing... (IN_QUEUE)', 'processing'],
    ['Finalizing stem separation... (IN_PROGRESS)', 'finalizing'],
    ['Initializing neural network', 'initializing'],
    ['Running encoder', 'encoder'],
    ['Separating vocals', 'vocals'],
    ['Extracting drums', 'drums'],
    ['Network error - check server connection', 'processing'],
    ['', 'processing'],
  ];
  for (const [text, stage] of cases) expect(stageForDetails(text), text).toBe(stage);
});
