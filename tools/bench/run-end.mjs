#!/usr/bin/env node
// node tools/bench/run-end.mjs [--seconds 45|600] [--runs 1] [--formats wav,aiff,mp3] [--downloads 3]
// The run's end in the desktop window (the program's own start-up, GTK + WebKitGTK under Xvfb,
// driven by host/bench/window_driver.cpp) against the test stand-in: a song of --seconds goes
// through a separation, then the vocals stem is downloaded in each format. Prints, each beside a
// reference measured in the same run, the ratio and the load average:
//  - the job's COMPLETED answer (the last status poll of the job in the stand-in's request log)
//    to the stem list shown, against fetching the run's stems with curl;
//  - each download from click to file (the save dialog answered at once), --downloads times per
//    format (median), the MP3 against native `lame -b 320`, WAV and AIFF against sox writing the
//    same format, each reference timed right after each download. The page's first MP3 download
//    starts its encoder workers: it is printed apart as the cold one, and --downloads more follow;
//    the goal is 0.3x lame for short stems and 0.5x from 600 s on. Beside it, the CPU time the
//    window's processes spent per MP3 download by thread kind, against lame's CPU time.
// The driver is built optimised (as the release) in QUILL_BENCH_BUILD (build/bench) with
// QUILL_BENCH_JOBS (4) compile jobs; QUILL_WINDOW_DRIVER names another driver binary. The
// stand-in is started on the driver's web origin unless one answers there. Checks nothing.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { parseArgs } from 'node:util';
import { makeAudio } from '../../tests/browser/support/audio.mjs';
import { figure, fixed, load, timeCommand } from './figures.mjs';
import { childrenCpuSeconds, cpuByThread, cpuSpent } from './processCpu.mjs';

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
const ROOT = path.resolve(import.meta.dirname, '../..');
const STEMS = ['vocals', 'drums', 'bass', 'other', 'instrumental'];
/** Bounds of the waits: a stalled window ends the run with what it waited for. */
const RUN_LIMIT_S = 600 + 10 * SECONDS;
const STEP_LIMIT_S = 120 + 5 * SECONDS;

const nowNs = () => process.hrtime.bigint();
const seconds = (from, to) => Number(BigInt(to) - BigInt(from)) / 1e9;
const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });
const log = (text) => process.stderr.write(`==> ${text}\n`);

function driverBinary() {
  if (process.env.QUILL_WINDOW_DRIVER) return path.resolve(process.env.QUILL_WINDOW_DRIVER);
  const build = path.resolve(ROOT, process.env.QUILL_BENCH_BUILD ?? 'build/bench');
  const run = (args) => execFileSync(args[0], args.slice(1), { cwd: ROOT, stdio: ['ignore', 'ignore', 'inherit'] });
  if (!existsSync(path.join(build, 'CMakeCache.txt'))) {
    log(`configuring an optimised build in ${build}`);
    const port = execFileSync('bash', ['-c', 'source tools/lib.sh && free_port'], { cwd: ROOT }).toString().trim();
    run(['cmake', '-S', '.', '-B', build, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=RelWithDebInfo', '-DQUILL_SANITIZE=OFF',
      '-DQUILL_BUILD_TESTS=ON', `-DQUILL_WEB_ORIGIN=http://127.0.0.1:${port}`]);
  }
  log('building the window driver');
  run(['cmake', '--build', build, '-j', process.env.QUILL_BENCH_JOBS ?? '4', '--target', 'quill_window_driver']);
  return path.join(build, 'host/quill_window_driver');
}

/** The web origin compiled into the driver's build. */
function originOf(driver) {
  const cache = readFileSync(path.join(path.dirname(driver), '..', 'CMakeCache.txt'), 'utf8');
  const origin = /^QUILL_WEB_ORIGIN:[A-Z]*=(.*)$/m.exec(cache)?.[1];
  if (!origin || !/:\d+$/.test(origin)) throw new Error('no QUILL_WEB_ORIGIN with a port in the driver\'s CMakeCache.txt');
  return origin;
}

async function control(origin, method, route, body) {
  const response = await fetch(`${origin}/__control/${route}`, {
    method, headers: body ? { 'Content-Type': 'application/json' } : {}, body: body ? JSON.stringify(body) : undefined,
  });
  if (!response.ok) throw new Error(`${method} /__control/${route}: ${response.status}`);
  return response.json();
}

/** A stand-in answering on `origin`: the one already there, else one started here (stopped by `stop`). */
async function standinOn(origin, work) {
  try {
    await control(origin, 'GET', 'steer');
    return { stop() {} };
  } catch { /* none answers: start one */ }
  log(`starting the stand-in on ${origin} (test mode)`);
  const port = new URL(origin).port;
  const child = spawn('bash', ['-c', 'source tools/standin/env.sh && node tools/web-config.mjs >/dev/null '
    + '&& exec node tools/standin/server.mjs --test-mode'], {
    cwd: ROOT, env: { ...process.env, QUILL_PORT: port, QUILL_MODE: 'test' },
    stdio: ['ignore', 'ignore', 'ignore'], detached: true,
  });
  for (let waited = 0; ; waited += 200) {
    if (child.exitCode !== null) throw new Error(`the stand-in ended (code ${child.exitCode})`);
    try {
      await control(origin, 'GET', 'steer');
      break;
    } catch {
      if (waited > 60_000) throw new Error('the stand-in did not answer within 60 s');
      await sleep(200);
    }
  }
  return { stop() { process.kill(-child.pid); } };
}

/** Serves the song to the page (any origin may read it). */
async function serveFile(file) {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'audio/wav', 'Access-Control-Allow-Origin': '*' }).end(readFileSync(file));
  });
  await new Promise((resolve) => { server.listen(0, '127.0.0.1', resolve); });
  return { url: `http://127.0.0.1:${server.address().port}/song.wav`, close: () => server.close() };
}

/** The window driver under Xvfb: `evaluate(script)` answers the driver's reply, `next(event)` waits for an event. */
function startWindow(driver, work) {
  const downloads = path.join(work, 'downloads');
  mkdirSync(downloads);
  mkdirSync(path.join(work, 'runtime'), { mode: 0o700 });
  const child = spawn('xvfb-run', ['-a', '-s', '-screen 0 1920x1080x24', 'dbus-run-session', '--', driver,
    '--downloads', downloads], {
    env: {
      ...process.env, XDG_RUNTIME_DIR: path.join(work, 'runtime'), XDG_DATA_HOME: path.join(work, 'data'),
      XDG_CACHE_HOME: path.join(work, 'cache'), XDG_CONFIG_HOME: path.join(work, 'config'),
    },
    stdio: ['pipe', 'pipe', 'inherit'], detached: true,
  });
  const replies = new Map();
  const events = [];
  const waiters = [];
  let nextId = 1;
  let ended = null;
  const settleWaiters = () => {
    for (const waiter of [...waiters]) {
      const at = events.findIndex(waiter.match);
      if (at >= 0) {
        waiters.splice(waiters.indexOf(waiter), 1);
        waiter.resolve(events.splice(at, 1)[0]);
      } else if (ended) {
        waiters.splice(waiters.indexOf(waiter), 1);
        waiter.reject(new Error(`the window ended (${ended}) before the event`));
      }
    }
  };
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return; // the program's own output
    }
    if (message.id !== undefined && replies.has(message.id)) {
      replies.get(message.id)(message);
      replies.delete(message.id);
    } else if (message.event) {
      events.push(message);
      settleWaiters();
    }
  });
  child.on('exit', (code, signal) => {
    ended = signal ?? `code ${code}`;
    for (const resolve of replies.values()) resolve({ error: `the window ended (${ended})` });
    replies.clear();
    settleWaiters();
  });
  const evaluate = (script) => new Promise((resolve, reject) => {
    if (ended) return reject(new Error(`the window ended (${ended})`));
    const id = nextId++;
    replies.set(id, (reply) => (reply.error ? reject(new Error(reply.error)) : resolve(reply)));
    child.stdin.write(`${JSON.stringify({ id, eval: script })}\n`);
  });
  const next = (name, limitS = STEP_LIMIT_S) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${name} within ${limitS} s`)), limitS * 1000);
    waiters.push({
      match: (e) => e.event === name,
      resolve: (e) => { clearTimeout(timer); resolve(e); },
      reject: (e) => { clearTimeout(timer); reject(e); },
    });
    settleWaiters();
  });
  /** Polls `expression` every `everyMs` until it is truthy; answers the reply that was. */
  const until = async (what, expression, { everyMs = 20, limitS = STEP_LIMIT_S } = {}) => {
    const limit = Date.now() + limitS * 1000;
    for (;;) {
      const reply = await evaluate(expression);
      if (reply.value) return reply;
      if (Date.now() > limit) throw new Error(`${what}: not within ${limitS} s (last ${JSON.stringify(reply.value)})`);
      await sleep(everyMs);
    }
  };
  const stop = async () => {
    if (ended) return;
    child.stdin.end();
    const exited = new Promise((resolve) => { child.once('exit', resolve); });
    if (await Promise.race([exited.then(() => true), sleep(10_000).then(() => false)])) return;
    process.kill(-child.pid, 'SIGKILL');
  };
  return { evaluate, next, until, stop, downloads, pid: child.pid };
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
    const cold = format === 'mp3' ? 1 : 0; // the download that starts the encoder workers
    for (let i = 0; i < cold + DOWNLOADS; i++) {
      const cpuBefore = cpuByThread(desktop.pid);
      const click = await desktop.evaluate(PAGE.click);
      const dialog = await desktop.next('save-dialog', RUN_LIMIT_S);
      const finished = await desktop.next('download-finished', STEP_LIMIT_S);
      await desktop.until('the download button', PAGE.buttonBack, { everyMs: 50 });
      const cpu = cpuSpent(cpuBefore, cpuByThread(desktop.pid));
      const refCpuBefore = childrenCpuSeconds();
      const ref = measure();
      rows.push({
        cpu, cpuS: cpu.reduce((sum, [, s]) => sum + s, 0), refCpuS: childrenCpuSeconds() - refCpuBefore,
        fileS: seconds(click.sent, finished.at), dialogS: seconds(click.sent, dialog.at), name: dialog.name,
        size: statSync(finished.path).size, failed: !finished.success, ref, load: load(),
      });
      rmSync(finished.path, { force: true });
    }
    const warm = rows.slice(cold);
    const median = (key) => warm.map((r) => r[key]).sort((a, b) => a - b)[warm.length >> 1];
    const fileS = median('fileS');
    const ref = median('ref');
    const each = `${warm.length} downloads, median`;
    if (format === 'mp3') {
      // As speed: the stem's length over the time, against lame's on the same stem.
      const speed = (ours, theirs) => `${fixed(ours)} s = ${fixed(SECONDS / ours, 1)}x real time | ${refWhat}: ${fixed(theirs)} s`
        + ` = ${fixed(SECONDS / theirs, 1)}x | speed ratio ${fixed(theirs / ours)}`;
      const goal = SECONDS >= 600 ? 0.5 : 0.3;
      console.log(`MP3 download click to file, the first (cold workers): ${speed(rows[0].fileS, rows[0].ref)} | ${rows[0].load}`);
      console.log(`MP3 download click to file, the later ones (${each}): ${speed(fileS, ref)}`
        + ` | goal >= ${goal}: ${ref / fileS >= goal ? 'met' : 'NOT met'} | ${load()}`);
      // Where the window's work goes: the encoder workers, the JIT, the page, drawing.
      const byCpu = [...warm].sort((a, b) => a.cpuS - b.cpuS)[warm.length >> 1];
      for (const [what, row] of [['the first', rows[0]], ['the later ones\' median', byCpu]]) {
        const threads = row.cpu.filter(([, s]) => s >= 0.1).map(([name, s]) => `${name} ${fixed(s)}`).join(', ');
        console.log(`  CPU of the window's processes for ${what}: ${fixed(row.cpuS)} s (${threads})`
          + ` | lame's CPU: ${fixed(row.refCpuS)} s | ratio ${fixed(row.cpuS / row.refCpuS, 1)}`);
      }
    } else {
      figure(`${format.toUpperCase()} download click to file (${each})`, fileS, ref, refWhat);
    }
    console.log(`  each in order (ours / reference): ${rows.map((r) => `${fixed(r.fileS)} / ${fixed(r.ref)}`).join(', ')} s`
      + ` (CPU ${rows.map((r) => fixed(r.cpuS, 1)).join(', ')} s);`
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
  desktop = startWindow(driver, work);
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
