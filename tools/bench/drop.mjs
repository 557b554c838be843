#!/usr/bin/env node
// node tools/bench/drop.mjs [--minutes 10] [--runs 3]
// A song dropped on the desktop window's drop zone from another program (the test drag source
// with the real pointer, the program's own start-up, GTK + WebKitGTK under Xvfb, driven by
// host/bench/window_driver.cpp) against the same file taken through "Choose File" (the chooser
// answered at once), on the application's page served by the test stand-in. Times each from the
// page's drop or click to the preview's duration shown and to the song's waveform drawn (with
// when the preview's metadata came and the decode ended, in the page's clock); prints the
// medians, the drop against "Choose File" and the waveform against ffmpeg decoding the same file
// (best of two, timed in the same run), and the load average. Goals: the drop within 1.5x of
// "Choose File", the duration shown within 0.3 s, the waveform within 3x ffmpeg. Checks nothing.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { figure, fixed, load, timeCommand } from './figures.mjs';
import { driverBinary, log, originOf, standinOn, startWindow } from './window.mjs';

const { values } = parseArgs({
  options: { minutes: { type: 'string', default: '10' }, runs: { type: 'string', default: '3' } },
});
const MINUTES = Number(values.minutes);
const RUNS = Number(values.runs);
const SHOWN = `${MINUTES}:00`; // the preview's duration text once the song's length is known

// Shows the upload screen once and from then on notes, in the page's clock, the last drop or click
// on the drop zone, when the duration shown next became the song's, when the preview's metadata
// came, and when the song's waveform was drawn (the decode's drawing: the intake clears the buffer).
const WATCH = `(function () {
  if (!window.app || typeof window.showQuillorbitApp !== 'function') return null;
  if (!window.__bench) {
    var bench = window.__bench = { start: null, shown: null, metadata: null, drawn: null };
    var zone = document.getElementById('dropzone');
    var mark = function (event) {
      if (!zone.contains(event.target)) return;
      bench.start = performance.now();
      bench.shown = bench.metadata = bench.drawn = null;
    };
    document.getElementById('mainAudio').addEventListener('loadedmetadata', function () {
      if (bench.start !== null && bench.metadata === null) bench.metadata = performance.now();
    }, true);
    var draw = app.drawWaveform;
    app.drawWaveform = function () {
      var result = draw.apply(this, arguments);
      var canvas = document.getElementById('waveformCanvas');
      if (bench.start !== null && bench.drawn === null && this.audioBuffer && !this._waveformFrame && canvas.width > 0) {
        bench.drawn = performance.now();
      }
      return result;
    };
    window.addEventListener('drop', mark, true);
    window.addEventListener('click', mark, true);
    new MutationObserver(function () {
      if (bench.start !== null && bench.shown === null
          && document.getElementById('fileDuration').textContent === ${JSON.stringify(SHOWN)}) bench.shown = performance.now();
    }).observe(document.getElementById('fileDuration'), { childList: true, characterData: true, subtree: true });
    window.showQuillorbitApp();
  }
  var at = function (el) { var b = el.getBoundingClientRect(); return { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2) }; };
  var zone = document.getElementById('dropzone');
  var centre = at(zone);
  var top = document.elementFromPoint(centre.x, centre.y);
  return !!top && zone.contains(top) && !app.originalFile ? { zone: centre, button: at(zone.querySelector('.btn')) } : null;
})()`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** Seconds from the page's drop or click to the duration shown, the metadata and the waveform drawn, after `act` did it. */
async function timeIntake(desktop, act) {
  const page = (await desktop.until('the drop zone', WATCH, { everyMs: 100 })).value;
  await desktop.evaluate('window.__bench.start = null, window.__bench.shown = null, true');
  // A click or drop that the page never saw (the window's first input can go astray) is made again.
  for (let attempt = 1; ; attempt += 1) {
    await act(page);
    const seen = await desktop.until('the drop or click', 'window.__bench.start !== null', { limitS: 5 }).catch(() => null);
    if (seen) break;
    if (attempt === 3) throw new Error('the page saw none of three drops or clicks');
    log('the page saw no drop or click: once more');
  }
  const { value } = await desktop.until('the duration and the waveform',
    '(window.__bench.shown !== null && window.__bench.drawn !== null) && window.__bench', { limitS: 60 })
    .catch(async (error) => {
      const seen = await desktop.evaluate(`({ bench: window.__bench, file: app.originalFile ? app.originalFile.name : null,
        duration: document.getElementById('fileDuration').textContent })`);
      throw new Error(`${error.message}; the page: ${JSON.stringify(seen.value)}`);
    });
  await desktop.evaluate('app.resetApp(), true');
  const since = (at) => (at === null ? NaN : (at - value.start) / 1000);
  return { shown: since(value.shown), drawn: since(value.drawn), metadata: since(value.metadata) };
}

const driver = driverBinary();
const origin = originOf(driver);
const work = mkdtempSync(path.join(os.tmpdir(), 'quill-bench-drop-'));
const standin = await standinOn(origin, work);
let desktop;
try {
  const song = path.join(work, 'song.wav');
  execFileSync('sox', ['-R', '-n', '-r', '44100', '-c', '2', '-b', '16', song, 'synth', String(MINUTES * 60), 'pinknoise',
    'gain', '-6']);
  console.log(`drop in the desktop window: a ${MINUTES}-minute stereo 44.1 kHz WAV (${fixed(statSync(song).size / 2 ** 20, 1)} MB), `
    + `${os.availableParallelism()} cores, ${load()}`);
  desktop = startWindow(driver, work);
  await desktop.next('started');
  await desktop.evaluate(`location.href = ${JSON.stringify(`${origin}/`)}, true`);
  await command(desktop, { choose: song });
  const dropped = [];
  const chosen = [];
  const decodes = [];
  const times = (t) => `duration ${fixed(t.shown)} s, metadata ${fixed(t.metadata)} s, waveform ${fixed(t.drawn)} s`;
  for (let run = 1; run <= RUNS; run += 1) {
    const chose = await timeIntake(desktop, (page) => command(desktop, { click: page.button }));
    const drop = await timeIntake(desktop, (page) => command(desktop, { drop: { file: song, ...page.zone } }));
    decodes.push(Math.min(ffmpegSeconds(song), ffmpegSeconds(song)));
    console.log(`  run ${run}: drop: ${times(drop)}; "Choose File": ${times(chose)}; ffmpeg ${fixed(decodes.at(-1))} s | ${load()}`);
    dropped.push(drop);
    chosen.push(chose);
  }
  const middle = (list, key) => median(list.map((t) => t[key]));
  figure(`drop to duration shown (median of ${RUNS})`, middle(dropped, 'shown'), middle(chosen, 'shown'),
    '"Choose File" to duration shown', 's', `<= 1.5; the drop within 0.3 s: ${middle(dropped, 'shown') <= 0.3 ? 'met' : 'NOT met'}`);
  const ffmpeg = median(decodes);
  for (const [what, list] of [['drop', dropped], ['"Choose File"', chosen]]) {
    const drawn = middle(list, 'drawn');
    figure(`${what} to waveform drawn (median of ${RUNS})`, drawn, ffmpeg, 'ffmpeg decoding the same file (median of the runs\' best of 2)',
      's', `<= 3: ${drawn <= 3 * ffmpeg ? 'met' : 'NOT met'}`);
  }
} finally {
  await desktop?.stop();
  standin.stop();
  rmSync(work, { recursive: true, force: true });
}

/** Seconds ffmpeg takes to decode the file to float samples. */
function ffmpegSeconds(file) {
  return timeCommand('ffmpeg', ['-nostdin', '-v', 'error', '-i', file, '-f', 'f32le', '-y', '/dev/null']);
}

/** Sends one driver command and waits for its answer. */
async function command(window, what) {
  const reply = await window.send(what);
  if (reply.error) throw new Error(`${JSON.stringify(what)}: ${reply.error}`);
  log(`${Object.keys(what)[0]} done`);
  return reply;
}
