#!/usr/bin/env node
// node tools/bench/run-end.mjs [--seconds 45|240|420|600|900] [--runs 1] [--formats wav,aiff,mp3]
//   [--downloads 3] [--wait 0]
// The run's end in the desktop window (the program's own start-up, GTK + WebKitGTK under Xvfb,
// driven by host/bench/window_driver.cpp) against the test stand-in: a song of --seconds, picked
// through the file chooser, goes through a separation, then the vocals stem is saved in each
// format. Prints, each beside a reference measured in the same run, the ratio and the load average:
//  - the job's COMPLETED answer (the last status poll of the job in the stand-in's request log)
//    to the stem list shown, against fetching the run's stems with curl;
//  - COMPLETED to the drumless card shown, against `sox -m` mixing the same three stems (goal
//    within 4x), with the web process's peak memory meanwhile;
//  - each save from click to file (the save dialog answered at once): the first of each format
//    apart (for MP3 it also starts the encoder workers), then --downloads more, whose median is
//    the figure against the reference: the MP3 against native `lame -b 320`, WAV and AIFF
//    against sox writing the same format, each reference timed right after each save. The
//    first save of a format against its later ones: goal within 1.5x. MP3 goal 0.3x lame for
//    short stems and 0.5x from 600 s on. Beside each, the CPU time the window's processes spent
//    per save by thread, against the reference's own.
// The first save is clicked --wait seconds after the stems are shown (every stem of the run held
// in the page's memory, the drumless one too); the references of the list and the mix are measured after the saves, so that
// nothing of the bench's own runs between the stems shown and the first click.
// The page's responsiveness beside each: the largest gap between the ticks of a 50 ms timer on
// the page during the mix (goal at most 400 ms) and during each save (goal at most 250 ms;
// WebKit has no long-task observer). The web process's resident memory: at the list, its peak
// from the list to the end of the first save (goal at most 1 GiB for 600 s, 1.3 GiB for 900 s)
// and after the first save.
// The driver is built optimised (as the release) in QUILL_BENCH_BUILD (build/bench) with
// QUILL_BENCH_JOBS (4) compile jobs; QUILL_WINDOW_DRIVER names another driver binary. The
// stand-in is started on the driver's web origin unless one answers there. Checks nothing.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { makeAudio } from '../../tests/browser/support/audio.mjs';
import { figure, fixed, load, timeCommand } from './figures.mjs';
import { childrenCpuSeconds, cpuByThread, cpuSpent, processTree, readName } from './processCpu.mjs';
import {
  WINDOW_PAGE, control, driverBinary, loadSong, originOf, signInNewUser, sleep, standinOn, startWindow,
} from './window.mjs';

const { values } = parseArgs({
  options: {
    seconds: { type: 'string', default: '45' },
    runs: { type: 'string', default: '1' },
    formats: { type: 'string', default: 'wav,aiff,mp3' },
    downloads: { type: 'string', default: '3' },
    wait: { type: 'string', default: '0' },
  },
});
const SECONDS = Number(values.seconds);
const RUNS = Number(values.runs);
const FORMATS = values.formats.split(',');
const DOWNLOADS = Number(values.downloads);
const WAIT_S = Number(values.wait);
const STEMS = ['vocals', 'drums', 'bass', 'other', 'instrumental'];
const MIXED = ['vocals', 'bass', 'other']; // the drumless stem's sources
/** Bounds of the waits: a stalled window ends the run with what it waited for. */
const RUN_LIMIT_S = 600 + 10 * SECONDS;
const STEP_LIMIT_S = 120 + 5 * SECONDS;

const nowNs = () => process.hrtime.bigint();
const PAGE_SIZE = Number(execFileSync('getconf', ['PAGESIZE']).toString()) || 4096;

/** Resident memory (MiB) of the window's web content process, or 0 when it has none. */
function webProcessMiB(rootPid) {
  const pid = processTree(rootPid).find((p) => readName(p) === 'WebKitWebProces');
  try {
    return (Number(readFileSync(`/proc/${pid}/statm`, 'utf8').split(' ')[1]) * PAGE_SIZE) / 1048576;
  } catch {
    return 0;
  }
}

/**
 * Samples the web process's memory every 50 ms: `peak()` answers the peak so far in MiB, `stop()`
 * the same and ends the sampling.
 */
function watchMemory(rootPid) {
  const start = webProcessMiB(rootPid);
  let highest = start;
  const sample = () => { highest = Math.max(highest, webProcessMiB(rootPid)); return highest; };
  const timer = setInterval(sample, 50);
  return { start, peak: sample, stop: () => (clearInterval(timer), sample()) };
}
const seconds = (from, to) => Number(BigInt(to) - BigInt(from)) / 1e9;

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

// The page side of the downloads, beside the shared steps of the window module.
const PAGE = {
  ...WINDOW_PAGE,
  drumlessCard: `(() => document.getElementById('stem-wave-drumless') ? { marks: window.__bench.marks, now: performance.now() } : false)()`,
  // A 50 ms timer's ticks on the page clock, and the largest gap between two ticks in a span.
  tick: `(() => {
    const ticks = window.__bench.ticks = [];
    setInterval(() => ticks.push(performance.now()), 50);
    return true;
  })()`,
  gap: (from, to) => `(() => {
    const ticks = window.__bench.ticks.filter((t) => t >= ${from} && t <= ${to});
    let gap = ticks.length ? Math.max(ticks[0] - ${from}, ${to} - ticks.at(-1)) : ${to} - ${from};
    for (let i = 1; i < ticks.length; i++) gap = Math.max(gap, ticks[i] - ticks[i - 1]);
    return gap;
  })()`,
  // Every stem of the run held in the page's memory (its local copy made), the drumless one too.
  stems: `Object.keys(window.app.stems ?? {}).length >= 6 && Object.keys(window.app.stems).every((name) => window.app.stemBlobUrls?.[name]) && window.app.stems`,
  cached: `!!window.app.stemCache?.vocals`,
  chooseFormat: (format) => `(() => {
    const select = document.querySelector('.format-select[data-stem="vocals"]');
    select.value = ${JSON.stringify(format)};
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return window.app.stemFormats.vocals;
  })()`,
  click: `(document.querySelector('[data-action="download"][data-stem="vocals"]').click(), performance.now())`,
  buttonBack: `!document.querySelector('[data-action="download"][data-stem="vocals"]').disabled && performance.now()`,
};

/**
 * Saves the vocals stem in `format` once for the first and `DOWNLOADS` more times, calling
 * `afterFirst` once the first is saved; answers the rows, first first.
 */
async function saves(desktop, format, measure, afterFirst = () => {}) {
  await desktop.evaluate(PAGE.chooseFormat(format));
  const rows = [];
  for (let i = 0; i < 1 + DOWNLOADS; i++) {
    const cpuBefore = cpuByThread(desktop.pid);
    const click = await desktop.evaluate(PAGE.click);
    const dialog = await desktop.next('save-dialog', RUN_LIMIT_S);
    const finished = await desktop.next('download-finished', STEP_LIMIT_S);
    const back = await desktop.until('the download button', PAGE.buttonBack, { everyMs: 50 });
    const gapMs = (await desktop.evaluate(PAGE.gap(click.value, back.value))).value;
    const cpu = cpuSpent(cpuBefore, cpuByThread(desktop.pid));
    rows.push({
      cpu, cpuS: cpu.reduce((sum, [, s]) => sum + s, 0), fileS: seconds(click.sent, finished.at),
      dialogS: seconds(click.sent, dialog.at), name: dialog.name, size: statSync(finished.path).size,
      failed: !finished.success, gapMs, afterMiB: webProcessMiB(desktop.pid),
    });
    rmSync(finished.path, { force: true });
    if (i === 0) afterFirst();
    const refCpuBefore = childrenCpuSeconds();
    rows.at(-1).ref = measure();
    rows.at(-1).refCpuS = childrenCpuSeconds() - refCpuBefore;
    rows.at(-1).load = load();
  }
  return rows;
}

/** The CPU by thread of one save (at least 0.1 s each), against its reference's own. */
const cpuLine = (what, row) => `  CPU of the window's processes for ${what}: ${fixed(row.cpuS)} s (`
  + `${row.cpu.filter(([, s]) => s >= 0.1).map(([name, s]) => `${name} ${fixed(s)}`).join(', ')})`
  + ` | the reference's CPU: ${fixed(row.refCpuS)} s | ratio ${fixed(row.cpuS / row.refCpuS, 1)}`;

async function oneRun(number, { desktop, origin, songPath, work }) {
  await signInNewUser(desktop, origin);
  await loadSong(desktop, songPath);

  console.log(`\nrun ${number}: a ${SECONDS} s song through the separation | ${load()}`);
  const polls = watchStatusPolls(origin);
  await desktop.evaluate(PAGE.separate);
  await desktop.evaluate(PAGE.tick);
  const shown = await desktop.until('the stem list', PAGE.listShown, { limitS: RUN_LIMIT_S });
  const cpuAtList = cpuByThread(desktop.pid);
  const memory = watchMemory(desktop.pid); // from the list to the end of the first save
  const completed = await polls.completedAt();
  const drumless = await desktop.until('the drumless card', PAGE.drumlessCard, { limitS: RUN_LIMIT_S });
  const mixCpu = cpuSpent(cpuAtList, cpuByThread(desktop.pid));
  const mixPeakMiB = memory.peak();
  // COMPLETED on the page's clock: the list's page time less the time from COMPLETED to the list.
  const completedOnPage = shown.value.now - seconds(completed.at, shown.done) * 1000;
  const mixGapMs = (await desktop.evaluate(PAGE.gap(completedOnPage, drumless.value.now))).value;
  const held = await desktop.until('the stems\' local copies', PAGE.stems, { everyMs: 100 });
  await desktop.until('the vocals stem in the cache', PAGE.cached, { everyMs: 100 });

  // The saves' reference stem on disk (a loopback copy), then the wait, then the first click.
  const stemFile = path.join(work, `vocals-${number}.wav`);
  execFileSync('curl', ['-sf', held.value.vocals, '-o', stemFile]);
  if (WAIT_S > 0) await sleep(WAIT_S * 1000);
  const references = {
    mp3: ['native lame -b 320 on the same stem', () => timeCommand('lame', ['--silent', '-b', '320', '--cbr', stemFile, '/dev/null'])],
    wav: ['sox writing the same stem as WAV', () => timeCommand('sox', [stemFile, '-t', 'wav', '/dev/null'])],
    aiff: ['sox writing the same stem as AIFF', () => timeCommand('sox', [stemFile, '-t', 'aiff', '/dev/null'])],
  };
  const byFormat = [];
  for (const format of FORMATS) {
    byFormat.push([format, await saves(desktop, format, references[format][1], byFormat.length ? undefined : memory.stop)]);
  }
  const firstSave = byFormat[0][1][0];

  // The references of the list and the mix, now that the saves are done.
  const urls = STEMS.map((name) => held.value[name]);
  const curlArgs = ['-sf', '--parallel', ...urls.flatMap((url) => [url, '-o', '/dev/null'])];
  const fetchS = Math.min(timeCommand('curl', curlArgs), timeCommand('curl', curlArgs));
  const listS = seconds(completed.at, shown.done);
  figure('job COMPLETED to stem list shown', listS, fetchS, 'curl fetching the five stems', 's',
    `<= 2 x fetch + 1 s = ${fixed(2 * fetchS + 1)} s: ${listS <= 2 * fetchS + 1 ? 'met' : 'NOT met'}`);
  const m = drumless.value.marks;
  const span = (from, to) => fixed((m[to] - m[from]) / 1000);
  console.log(`  the list built in ${span('displayStemsStart', 'displayStemsEnd')} s, ${completed.polls} status polls;`
    + ` the mix ${span('generateDrumlessStemStart', 'generateDrumlessStemEnd')} s on the page`);
  const mixFiles = MIXED.map((name) => {
    if (name === 'vocals') return stemFile;
    const file = path.join(work, `${name}-${number}.wav`);
    execFileSync('curl', ['-sf', held.value[name], '-o', file]);
    return file;
  });
  const mixOut = path.join(work, `drumless-${number}.wav`);
  const soxMix = () => timeCommand('sox', ['-m', ...mixFiles, mixOut]);
  const soxS = Math.min(soxMix(), soxMix());
  const cardS = seconds(completed.at, drumless.done);
  figure('drumless mix, COMPLETED to the drumless card shown', cardS, soxS, 'sox -m on the same three stems', 's',
    `<= 4: ${cardS <= 4 * soxS ? 'met' : 'NOT met'}`);
  console.log(`  the page's largest timer gap meanwhile ${fixed(mixGapMs, 0)} ms (goal <= 400: ${mixGapMs <= 400 ? 'met' : 'NOT met'});`
    + ` the web process's peak memory ${fixed(mixPeakMiB, 0)} MiB`);
  for (const file of [mixFiles, mixOut].flat()) rmSync(file, { force: true });
  const mixThreads = mixCpu.filter(([, s]) => s >= 0.1).map(([name, s]) => `${name} ${fixed(s)}`).join(', ');
  console.log(`  CPU of the window's processes from the list to the drumless card: ${fixed(mixCpu.reduce((sum, [, s]) => sum + s, 0))} s (${mixThreads})`);
  const memoryGoal = SECONDS >= 900 ? 1.3 * 1024 : SECONDS >= 600 ? 1024 : null;
  console.log(`the web process's memory: ${fixed(memory.start, 0)} MiB at the list, peak ${fixed(memory.peak(), 0)} MiB`
    + ` from the list to the end of the first save${memoryGoal ? ` (goal <= ${fixed(memoryGoal, 0)}: ${memory.peak() <= memoryGoal ? 'met' : 'NOT met'})` : ''},`
    + ` ${fixed(firstSave.afterMiB, 0)} MiB after the first save | ${load()}`);

  // The saves, each format's first apart from the later ones.
  console.log(`saves of the vocals stem, the first ${WAIT_S} s after the stems were shown:`);
  for (const [format, rows] of byFormat) {
    const [refWhat] = references[format];
    const later = rows.slice(1);
    const median = (key) => later.map((r) => r[key]).sort((a, b) => a - b)[later.length >> 1];
    const fileS = median('fileS');
    const ref = median('ref');
    const first = rows[0];
    const each = `${later.length} saves, median`;
    const against = `first against the later median ${fixed(first.fileS / fileS)} (goal <= 1.5: ${first.fileS <= 1.5 * fileS ? 'met' : 'NOT met'})`;
    if (format === 'mp3') {
      // As speed: the stem's length over the time, against lame's on the same stem.
      const speed = (ours, theirs) => `${fixed(ours)} s = ${fixed(SECONDS / ours, 1)}x real time | ${refWhat}: ${fixed(theirs)} s`
        + ` = ${fixed(SECONDS / theirs, 1)}x | speed ratio ${fixed(theirs / ours)}`;
      const goal = SECONDS >= 600 ? 0.5 : 0.3;
      console.log(`MP3 save click to file, the first (it also starts the encoder workers): ${speed(first.fileS, first.ref)}`
        + ` | ${against} | ${first.load}`);
      console.log(`MP3 save click to file, the later ones (${each}): ${speed(fileS, ref)}`
        + ` | goal >= ${goal}: ${ref / fileS >= goal ? 'met' : 'NOT met'} | ${load()}`);
    } else {
      figure(`${format.toUpperCase()} save click to file, the first`, first.fileS, first.ref, refWhat, 's', against);
      figure(`${format.toUpperCase()} save click to file, the later ones (${each})`, fileS, ref, refWhat);
    }
    // Where the window's work goes: the first save, and the later one of median CPU.
    const byCpu = [...later].sort((a, b) => a.cpuS - b.cpuS)[later.length >> 1];
    console.log(cpuLine('the first', first));
    if (byCpu) console.log(cpuLine('the later ones\' median', byCpu));
    console.log(`  each in order (ours / reference): ${rows.map((r) => `${fixed(r.fileS)} / ${fixed(r.ref)}`).join(', ')} s`
      + ` (CPU ${rows.map((r) => fixed(r.cpuS, 1)).join(', ')} s; largest timer gap ${rows.map((r) => fixed(r.gapMs, 0)).join(', ')} ms,`
      + ` goal <= 250: ${rows.every((r) => r.gapMs <= 250) ? 'met' : 'NOT met'});`
      + ` click to save dialog ${fixed(median('dialogS'))} s; ${rows[0].name}, ${fixed(rows[0].size / 1048576, 1)} MiB`
      + `${rows.some((r) => r.failed) ? ' (a save failed)' : ''}`);
  }
}

const driver = driverBinary();
const origin = originOf(driver);
const work = mkdtempSync(path.join(os.tmpdir(), 'quill-bench-run-end-'));
const standin = await standinOn(origin, work);
const song = makeAudio({ seconds: SECONDS, tone: 'mix', name: 'song.wav' });
let desktop = null;
try {
  console.log(`run end in the desktop window: ${SECONDS} s stereo 44.1 kHz song, ${os.availableParallelism()} cores, ${load()}`);
  desktop = startWindow(driver, work, { stepLimitS: STEP_LIMIT_S });
  await desktop.next('started', 120);
  for (let run = 1; run <= RUNS; run++) {
    await oneRun(run, { desktop, origin, songPath: song.path, work });
    if (run < RUNS) await desktop.evaluate('(location.reload(), true)');
  }
} catch (error) {
  console.error(`no figures: ${error.message}`);
  process.exitCode = 1;
} finally {
  await desktop?.stop();
  standin.stop();
  rmSync(work, { recursive: true, force: true, maxRetries: 10 });
}
