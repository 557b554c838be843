// The separation run's pure rules, checked as tables in the test runner itself.
import { expect, test } from '@playwright/test';
import {
  failureEventMessage,
  historyOutputUrls,
  isUsableStemMap,
  runDurationSeconds,
  wantsDrumlessMix,
} from '../../web/src/app/runRules.js';

test('a stem map needs one of the four main stems; the mix needs vocals, bass and ensemble', () => {
  const cases = [
    // stems, usable, wants the drumless mix
    [null, false, false],
    ['https://cdn/vocals.mp3', false, false],
    [['https://cdn/vocals.mp3'], false, false],
    [{}, false, false],
    [{ instrumental: 'https://cdn/i.mp3' }, false, false],
    [{ vocals: '', drums: '' }, false, false],
    [{ drums: 'https://cdn/d.mp3' }, true, false],
    [{ vocals: 'v', bass: 'b', other: 'o' }, true, true],
    [{ vocals: 'v', drums: 'd', other: 'o' }, true, false],
    [{ vocals: 'v', bass: 'b', other: 'o', drumless: 'blob:x' }, true, false],
  ];
  for (const [stems, usable, mix] of cases) {
    expect(isUsableStemMap(stems), JSON.stringify(stems)).toBe(usable);
    expect(wantsDrumlessMix(stems), JSON.stringify(stems)).toBe(mix);
  }
});

test('the failure event names the kind of failure', () => {
  const cases = [
    ['Server processing failed: out of memory', 'Server processing error - check model server'],
    ['Network error during upload. Please check your internet connection.', 'Network error - check server connection'],
    ['NetworkError when attempting to fetch resource.', 'Network error - check server connection'],
    ['network down', 'Processing error: network down'],
    ['Processing failed', 'Processing error: Processing failed'],
    [undefined, 'Processing error: '],
  ];
  for (const [message, event] of cases) expect(failureEventMessage(message), String(message)).toBe(event);
});

test('the recorded duration comes from the job, the decoded song or the shown text', () => {
  const cases = [
    // pendingDuration, decoded duration, duration text, seconds
    [12.345, 99, '9:99', 12.35],
    [0, 3.3333, '1:00', 3.33],
    [null, 0, '3:25.5', 205.5],
    [undefined, undefined, '1:02:03', 3723],
    ['12', undefined, '0:07', 7],
    [-5, -1, 'Unknown', null],
    [null, null, '', null],
    [null, null, '42', null],
    [null, null, 'a:b', null],
    [null, null, '1.5:20', null],
    [null, null, '1:2:3:4', null],
  ];
  for (const [pending, decoded, text, seconds] of cases) {
    expect(runDurationSeconds(pending, decoded, text), `${pending} ${decoded} ${text}`).toBe(seconds);
  }
});

test('only http(s) stem addresses go into the run history', () => {
  expect(historyOutputUrls({
    vocals: 'https://cdn.example/v.mp3',
    drums: 'HTTP://cdn.example/d.mp3',
    drumless: 'blob:http://127.0.0.1/abc',
    other: 'javascript:alert(1)',
    bass: '',
    instrumental: null,
  })).toEqual({ vocals: 'https://cdn.example/v.mp3', drums: 'HTTP://cdn.example/d.mp3' });
  expect(historyOutputUrls(null)).toBeNull();
  expect(historyOutputUrls('x')).toBeNull();
});
