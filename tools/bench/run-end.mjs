#!/usr/bin/env node
// node tools/bench/run-end.mjs [--seconds 45] [--runs 1] [--formats wav,aiff,mp3] [--downloads 3]
// The run's end in the desktop window (the program's own start-up, GTK + WebKitGTK under Xvfb,
// driven by host/bench/window_driver.cpp) against the test stand-in: a song of --seconds goes
// through a separation, then the vocals stem is downloaded in each format. Prints, each beside a
// reference measured in the same run, the ratio and the load average:
//  - the job's COMPLETED answer (the last status poll of the job in the stand-in's request log)
//    to the stem list shown, against fetching the run's stems with curl;
//  - each download from click to file (the save dialog answered at once), --downloads times per
//    format (median), the MP3 against native `lame -b 320`, WAV and AIFF against sox writing the
//    same format, each reference timed right after each download.
// The driver is built optimised (as the release) in QUILL_BENCH_BUILD (build/bench) with
// QUILL_BENCH_JOBS (4) compile jobs; QUILL_WINDOW_DRIVER names another driver binary. The
// stand-in is started on the driver's web origin unless one answers there. Checks nothing.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { makeAudio } from '../../tests/browser/support/audio.mjs';
import { figure, fixed, load, timeCommand } from './figures.mjs';
import {
  control, driverBinary, log, nowNs, originOf, seconds, sleep, standinOn, startWindow,
} from './windowDriver.mjs';

const { values } = parseArgs({
  options: {
    seconds: { type: 'string', default: '45' },
    runs: { type: 'string', default: '1' },
    formats: { type: 'string', default: 'wav,aiff,mp3' },
    downloads: { type: 'string', default: '3' },
  },
});
const SECONDS = Number(values.seconds);
const RUNS = Number(values.runs);
const FORMATS = values.formats.split(',');
const DOWNLOADS = Number(values.downloads);
const STEMS = ['vocals', 'drums', 'bass', 'other', 'instrumental'];
/** Bounds of the waits: a stalled window ends the run with what it waited for. */
const RUN_LIMIT_S = 600 + 10 * SECONDS;
const STEP_LIMIT_S = 120 + 5 * SECONDS;

/** Serves the song to the page (any origin may read it). */
async function serveFile(file) {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'audio/wav', 'Access-Control-Allow-Origin': '*' }).end(readFileSync(file));
  });
  await new Promise((resolve) => { server.listen(0, '127.0.0.1', resolve); });
  return { url: `http://127.0.0.1:${server.address().port}/song.wav`, close: () => server.close() };
}

/** Arrival times of the job's status polls, read from the stand-in's request log every 20 ms. */
function watchStatusPolls(origin) {
  const seen = new Map(); // job id -> [arrival ns]
  let count = 0;
  let stopped = false;
  const done = (async () => {
    while (!stopped) {
      const log = await control(origin, 'GET', 'requests?service=gpu');
      const at = nowNs();
      const polls = log.filter((r) => r.method === 'GET' && r.path.includes('/status/'));
      for (const poll of polls.slice(count)) {
        const id = poll.path.split('/status/')[1];
        if (!seen.has(id)) seen.set(id, []);
        seen.get(id).push(at);
      }
      count = polls.length;
      await sleep(20);
    }
  })();
  return {
    /** The arrival of the job's last poll: the one answered COMPLETED, after which the page polls no more. */
    async completedAt() {
      stopped = true;
      await done;
      if (seen.size !== 1) throw new Error(`expected the polls of one job, saw ${seen.size}`);
      const polls = [...seen.values()][0];
      return { at: polls.at(-1), polls: polls.length };
    },
  };
}

// The page side, evaluated in the window. Each script answers at once (the engine does not wait
// for promises): long work records its outcome in window.__bench, which `until` reads.
const PAGE = {
  ready: `!!(window.app && window.authManager && window.authManager.supabase)`,
  signIn: (email, password) => `(window.__bench = {}, window.authManager.login(${JSON.stringify(email)}, ${JSON.stringify(password)})
    .then(() => { window.__bench.signedIn = true; }, (e) => { window.__bench.error = String(e); }), true)`,
  signedIn: `window.__bench.error || (window.authManager.isLoggedIn && !!window.authManager.currentUser?.profile)`,
  // The song goes to the intake as a dropped or picked file does; toasts are recorded.
  load: (url) => `(async () => {
    window.showQuillorbitApp?.();
    window.__bench.messages = [];
    const show = window.app.showMessage.bind(window.app);
    window.app.showMessage = (text, kind) => { window.__bench.messages.push(text); return show(text, kind); };
    const bytes = await (await fetch(${JSON.stringify(url)})).arrayBuffer();
    await window.app.loadFile(new File([bytes], 'song.wav', { type: 'audio/wav' }));
  })().catch((e) => { window.__bench.error = String(e); }), true`,
  decoded: `window.__bench.error || window.__bench.messages.includes('File loaded successfully')`,
  // The run's steps as the page takes them, timed on the page's clock (for the breakdown).
  separate: `(() => {
    const app = window.app;
    const marks = window.__bench.marks = {};
    const timed = (name) => {
      const original = app[name];
      app[name] = async function timedStep(...args) {
        marks[name + 'Start'] = performance.now();
        try { return await original.apply(this, args); } finally { marks[name + 'End'] = performance.now(); }
      };
    };
    ['separateStems', 'generateDrumlessStem', 'displayStems'].forEach(timed);
    window.__bench.clock = performance.now();
    document.getElementById('processBtn').click();
    return true;
  })()`,
  // The list as the user sees it: the stems screen with a card per stem.
  listShown: `(() => {
    const shown = document.getElementById('stemsContainer')?.classList.contains('active')
      && document.querySelectorAll('#stemsList .stem-item').length >= 5;
    return shown ? { now: performance.now(), marks: window.__bench.marks } : false;
  })()`,
  drumlessCard: `(() => document.getElementById('stem-wave-drumless') ? { marks: window.__bench.marks } : false)()`,
  stems: `Object.keys(window.app.stemBlobUrls ?? {}).length >= 5 && window.app.stems`,
  cached: `!!window.app.stemCache?.vocals`,
  chooseFormat: (format) => `(() => {
    const select = document.querySelector('.format-select[data-stem="vocals"]');
    select.value = ${JSON.stringify(format)};
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return window.app.stemFormats.vocals;
  })()`,
  click: `(document.querySelector('[data-action="download"][data-stem="vocals"]').click(), true)`,
  buttonBack: `!document.querySelector('[data-action="download"][data-stem="vocals"]').disabled`,
};

async function oneRun(number, { desktop, origin, songUrl, work }) {
  await control(origin, 'POST', 'reset');
  const email = `bench-${Date.now()}@example.com`;
  await control(origin, 'POST', 'auth/users', { email, password: 'bench-password-1', fullName: 'Bench User' });
  await desktop.until('the page', PAGE.ready, { everyMs: 100 });
  await desktop.evaluate(PAGE.signIn(email, 'bench-password-1'));
  await desktop.until('the sign-in', PAGE.signedIn, { everyMs: 100 });
  await desktop.evaluate(PAGE.load(songUrl));
  const decoded = await desktop.until('the song\'s decode', PAGE.decoded, { everyMs: 100 });
  if (decoded.value !== true) throw new Error(`the song was not loaded: ${decoded.value}`);

  console.log(`\nrun ${number}: a ${SECONDS} s song through the separation | ${load()}`);
  const polls = watchStatusPolls(origin);
  await desktop.evaluate(PAGE.separate);
  const shown = await desktop.until('the stem list', PAGE.listShown, { limitS: RUN_LIMIT_S });
  const completed = await polls.completedAt();
  const drumless = await desktop.until('the drumless card', PAGE.drumlessCard, { limitS: RUN_LIMIT_S });
  const held = await desktop.until('the stems\' local copies', PAGE.stems, { everyMs: 100 });

  // The reference: the run's five stems fetched with curl, side by side as the page fetches them.
  const urls = STEMS.map((name) => held.value[name]);
  const curlArgs = ['-sf', '--parallel', ...urls.flatMap((url) => [url, '-o', '/dev/null'])];
  const fetchS = Math.min(timeCommand('curl', curlArgs), timeCommand('curl', curlArgs));
  const listS = seconds(completed.at, shown.done);
  figure('job COMPLETED to stem list shown', listS, fetchS, 'curl fetching the five stems', 's',
    `<= 2 x fetch + 1 s = ${fixed(2 * fetchS + 1)} s: ${listS <= 2 * fetchS + 1 ? 'met' : 'NOT met'}`);
  const m = drumless.value.marks;
  const span = (from, to) => fixed((m[to] - m[from]) / 1000);
  console.log(`  the list built in ${span('displayStemsStart', 'displayStemsEnd')} s, ${completed.polls} status polls;`
    + ` the drumless card shown ${fixed(seconds(completed.at, drumless.done))} s after COMPLETED`
    + ` (mix ${span('generateDrumlessStemStart', 'generateDrumlessStemEnd')} s on the page)`);

  // Downloads of the vocals stem from the list, the stem held in the cache as after any run.
  await desktop.until('the vocals stem in the cache', PAGE.cached, { everyMs: 100 });
  const stemFile = path.join(work, `vocals-${number}.wav`);
  execFileSync('curl', ['-sf', urls[0], '-o', stemFile]);
  const references = {
    mp3: ['native lame -b 320 on the same stem', () => timeCommand('lame', ['--silent', '-b', '320', '--cbr', stemFile, '/dev/null'])],
    wav: ['sox writing the same stem as WAV', () => timeCommand('sox', [stemFile, '-t', 'wav', '/dev/null'])],
    aiff: ['sox writing the same stem as AIFF', () => timeCommand('sox', [stemFile, '-t', 'aiff', '/dev/null'])],
  };
  for (const format of FORMATS) {
    await desktop.evaluate(PAGE.chooseFormat(format));
    const [refWhat, measure] = references[format];
    const rows = [];
    for (let i = 0; i < DOWNLOADS; i++) {
      const click = await desktop.evaluate(PAGE.click);
      const dialog = await desktop.next('save-dialog', RUN_LIMIT_S);
      const finished = await desktop.next('download-finished', STEP_LIMIT_S);
      await desktop.until('the download button', PAGE.buttonBack, { everyMs: 50 });
      rows.push({
        fileS: seconds(click.sent, finished.at), dialogS: seconds(click.sent, dialog.at), name: dialog.name,
        size: statSync(finished.path).size, failed: !finished.success, ref: measure(),
      });
      rmSync(finished.path, { force: true });
    }
    const median = (key) => rows.map((r) => r[key]).sort((a, b) => a - b)[rows.length >> 1];
    const fileS = median('fileS');
    const ref = median('ref');
    const each = `${rows.length} downloads, median`;
    if (format === 'mp3') {
      // As speed: the stem's length over the time, against lame's on the same stem.
      const ours = SECONDS / fileS;
      const theirs = SECONDS / ref;
      console.log(`MP3 download click to file (${each}): ${fixed(fileS)} s = ${fixed(ours, 1)}x real time | ${refWhat}: ${fixed(ref)} s`
        + ` = ${fixed(theirs, 1)}x | speed ratio ${fixed(ours / theirs)} | goal >= 0.3: ${ours / theirs >= 0.3 ? 'met' : 'NOT met'} | ${load()}`);
    } else {
      figure(`${format.toUpperCase()} download click to file (${each})`, fileS, ref, refWhat);
    }
    console.log(`  each (ours / reference): ${rows.map((r) => `${fixed(r.fileS)} / ${fixed(r.ref)}`).join(', ')} s;`
      + ` click to save dialog ${fixed(median('dialogS'))} s; ${rows[0].name}, ${fixed(rows[0].size / 1048576, 1)} MiB`
      + `${rows.some((r) => r.failed) ? ' (a download failed)' : ''}`);
  }
  rmSync(stemFile, { force: true });
}

const driver = driverBinary();
const origin = originOf(driver);
const work = mkdtempSync(path.join(os.tmpdir(), 'quill-bench-run-end-'));
const standin = await standinOn(origin, work);
const song = makeAudio({ seconds: SECONDS, tone: 'mix', name: 'song.wav' });
const served = await serveFile(song.path);
let desktop = null;
try {
  console.log(`run end in the desktop window: ${SECONDS} s stereo 44.1 kHz song, ${os.availableParallelism()} cores, ${load()}`);
  desktop = startWindow(driver, work, { stepLimitS: STEP_LIMIT_S });
  await desktop.next('started', 120);
  for (let run = 1; run <= RUNS; run++) {
    await oneRun(run, { desktop, origin, songUrl: served.url, work });
    if (run < RUNS) await desktop.evaluate('(location.reload(), true)');
  }
} catch (error) {
  console.error(`no figures: ${error.message}`);
  process.exitCode = 1;
} finally {
  await desktop?.stop();
  served.close();
  standin.stop();
  rmSync(work, { recursive: true, force: true, maxRetries: 10 });
}
