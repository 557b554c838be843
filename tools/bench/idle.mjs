#!/usr/bin/env node
// node tools/bench/idle.mjs [--rest 20] [--song 10] [--shots DIR] [--style CSS] [--screens landing,upload,stems]
//   [--no-compositing]
// The desktop window at rest (the program's own start-up, GTK + WebKitGTK under Xvfb without a GPU,
// driven by host/bench/window_driver.cpp): the CPU of the window's processes (the driver with its
// WebKitWebProcess and WebKitNetworkProcess children, from /proc/<pid>/stat) over --rest seconds
// with nothing happening, in cores, on
//  - the desktop landing (signed out),
//  - the upload screen (signed in, the drop zone shown),
//  - the stems screen (after a separation of a --song seconds song through the stand-in),
// each beside the same window at rest on a blank page (measured last, in the same run), the ratio
// and the load average; Xvfb's own share is printed apart. --shots DIR saves a screenshot of each
// screen (ImageMagick's `import` on the Xvfb display). --style CSS is added to the page before each
// screen is measured (e.g. `.logo { animation: none !important }` to find what an animation costs);
// --screens picks some of the three. --no-compositing runs the web view without accelerated
// compositing (WEBKIT_DISABLE_COMPOSITING_MODE=1), to compare.
// Goal: each screen at most 0.3 core. Checks nothing.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { makeAudio } from '../../tests/browser/support/audio.mjs';
import { figure, fixed, load } from './figures.mjs';
import { cpuByThread, processTree, readName } from './processCpu.mjs';
import {
  WINDOW_PAGE, driverBinary, loadSong, log, originOf, signInNewUser, sleep, standinOn, startWindow,
} from './window.mjs';

const { values } = parseArgs({
  options: {
    rest: { type: 'string', default: '20' },
    song: { type: 'string', default: '10' },
    shots: { type: 'string' },
    style: { type: 'string', default: '' },
    screens: { type: 'string', default: 'landing,upload,stems' },
    'no-compositing': { type: 'boolean', default: false },
  },
});
const REST_S = Number(values.rest);
const SCREENS = new Set(values.screens.split(','));
const SONG_S = Number(values.song);
const GOAL_CORES = 0.3;
/** Time for a screen to settle (its reveal, fade-ins and the processing canvas's 2 s stop) before measuring. */
const SETTLE_MS = 4000;
const DRIVER_NAME = 'quill_window_dr'; // the kernel keeps 15 characters of a process name

/** The driver and the Xvfb server started under the window's launcher `launcherPid`. */
function windowProcesses(launcherPid) {
  const under = processTree(launcherPid);
  const driver = under.find((pid) => readName(pid) === DRIVER_NAME);
  const xvfb = under.find((pid) => readName(pid) === 'Xvfb');
  if (!driver || !xvfb) throw new Error('the window\'s driver or Xvfb is not running');
  return { driver, xvfb };
}

/** CPU seconds of the driver's tree by process name (the driver itself as the host), and of Xvfb. */
function cpuSeconds({ driver, xvfb }) {
  const byName = {};
  for (const [pid, { name, seconds }] of cpuByThread(driver).processes) {
    const key = pid === driver ? 'host' : name;
    byName[key] = (byName[key] ?? 0) + seconds;
  }
  return { byName, xvfb: cpuByThread(xvfb).processes.get(xvfb)?.seconds ?? 0 };
}

/** Cores used over `restS` seconds at rest: the window's processes in all, each, and Xvfb. */
async function measureRest(processes, restS) {
  const before = cpuSeconds(processes);
  const started = performance.now();
  await sleep(restS * 1000);
  const after = cpuSeconds(processes);
  const wallS = (performance.now() - started) / 1000;
  const cores = (seconds) => seconds / wallS;
  const each = Object.fromEntries(Object.keys(after.byName)
    .map((name) => [name, cores(after.byName[name] - (before.byName[name] ?? 0))]));
  return { total: Object.values(each).reduce((a, b) => a + b, 0), each, xvfb: cores(after.xvfb - before.xvfb) };
}

/** Saves a PNG of the whole Xvfb screen as `name`.png under --shots. */
function screenshot(processes, name) {
  if (!values.shots) return;
  mkdirSync(values.shots, { recursive: true });
  const display = readFileSync(`/proc/${processes.xvfb}/cmdline`, 'utf8').split('\0').find((arg) => /^:\d+$/.test(arg));
  const environ = readFileSync(`/proc/${processes.driver}/environ`, 'utf8').split('\0');
  const xauthority = environ.find((v) => v.startsWith('XAUTHORITY='))?.slice('XAUTHORITY='.length);
  execFileSync('import', ['-display', display, '-window', 'root', path.join(values.shots, `${name}.png`)], {
    env: { ...process.env, DISPLAY: display, ...(xauthority ? { XAUTHORITY: xauthority } : {}) }, stdio: 'ignore',
  });
}

const PAGE = {
  ...WINDOW_PAGE,
  revealed: `!!document.getElementById('loadingScreen')?.classList.contains('hidden')`,
  showApp: `(window.showQuillorbitApp(), document.getElementById('dropzone')?.offsetParent !== null)`,
  addStyle: (css) => `(() => {
    const style = document.createElement('style');
    style.textContent = ${JSON.stringify(css)};
    document.head.append(style);
    return true;
  })()`,
  /** The page's animations by keyframes name, and whether the host paints on the CPU. */
  moving: `JSON.stringify({ software: window.__quillSoftwareDrawing === true, names: document.getAnimations()
    .reduce((n, a) => ({ ...n, [a.animationName ?? 'scripted']: (n[a.animationName ?? 'scripted'] ?? 0) + 1 }), {}) })`,
  blank: `(location.href = 'about:blank', true)`,
  isBlank: `location.href === 'about:blank'`,
};

const describe = (rest) => `${Object.entries(rest.each).filter(([, c]) => c >= 0.005)
  .map(([name, c]) => `${name} ${fixed(c)}`).join(', ')}; Xvfb ${fixed(rest.xvfb)}`;

if (values['no-compositing']) process.env.WEBKIT_DISABLE_COMPOSITING_MODE = '1';
const driver = driverBinary();
const origin = originOf(driver);
const work = mkdtempSync(path.join(os.tmpdir(), 'quill-bench-idle-'));
const standin = await standinOn(origin, work);
const song = makeAudio({ seconds: SONG_S, tone: 'mix', name: 'song.wav' });
let desktop = null;
try {
  console.log(`the desktop window at rest${values['no-compositing'] ? ' without accelerated compositing' : ''}, ${REST_S} s per screen, ${os.availableParallelism()} cores, ${load()}`);
  desktop = startWindow(driver, work);
  await desktop.next('started', 120);
  const processes = windowProcesses(desktop.pid);
  await desktop.until('the page', PAGE.ready, { everyMs: 100 });
  await desktop.until('the reveal', PAGE.revealed, { everyMs: 100 });

  const measured = [];
  const atRest = async (name) => {
    if (values.style) await desktop.evaluate(PAGE.addStyle(values.style));
    await sleep(SETTLE_MS);
    log(`measuring ${name}`);
    const rest = await measureRest(processes, REST_S);
    screenshot(processes, name.replace(/\W+/g, '-'));
    measured.push([name, rest, JSON.parse((await desktop.evaluate(PAGE.moving)).value)]);
  };

  if (SCREENS.has('landing')) await atRest('desktop landing');
  if (SCREENS.has('upload') || SCREENS.has('stems')) {
    await signInNewUser(desktop, origin);
    await desktop.until('the upload screen', PAGE.showApp, { everyMs: 100 });
  }
  if (SCREENS.has('upload')) await atRest('upload screen');
  if (SCREENS.has('stems')) {
    await loadSong(desktop, song.path);
    await desktop.evaluate(PAGE.separate);
    await desktop.until('the stem list', PAGE.listShown, { limitS: 600 });
    await desktop.until('the drumless card', `!!document.getElementById('stem-wave-drumless')`, { everyMs: 100 });
    await atRest('stems screen');
  }

  await desktop.evaluate(PAGE.blank);
  await desktop.until('the blank page', PAGE.isBlank, { everyMs: 100 });
  await sleep(SETTLE_MS);
  log('measuring the blank page');
  const blank = await measureRest(processes, REST_S);
  screenshot(processes, 'blank');

  for (const [name, rest, moving] of measured) {
    figure(`${name} at rest (${REST_S} s)`, rest.total, blank.total, 'the same window on a blank page', 'cores',
      `<= ${GOAL_CORES} core: ${rest.total <= GOAL_CORES ? 'met' : 'NOT met'}`);
    console.log(`  ${describe(rest)}`);
    console.log(`  animations: ${Object.entries(moving.names).map(([n, count]) => `${n} ${count}`).join(', ') || 'none'}`
      + `${moving.software ? ' (painted on the CPU: the ambient ones stepped)' : ''}`);
  }
  console.log(`  blank page: ${describe(blank)}`);
} catch (error) {
  console.error(`no figures: ${error.message}`);
  process.exitCode = 1;
} finally {
  await desktop?.stop();
  standin.stop();
  rmSync(work, { recursive: true, force: true, maxRetries: 10 });
}
