// The desktop window as the benchmarks drive it: the optimised driver (host/bench/window_driver.cpp)
// under Xvfb, the test stand-in on the driver's web origin, and the page-side scripts of signing
// in, loading a song (picked through the file chooser, as a user picks one) and running a separation.
// QUILL_BENCH_BUILD (build/bench) and QUILL_BENCH_JOBS (4) choose the build; QUILL_WINDOW_DRIVER
// names another driver binary.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';

export const ROOT = path.resolve(import.meta.dirname, '../..');
export const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });
export const log = (text) => process.stderr.write(`==> ${text}\n`);

/** The optimised window driver, configured and built on first use. */
export function driverBinary() {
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
export function originOf(driver) {
  const cache = readFileSync(path.join(path.dirname(driver), '..', 'CMakeCache.txt'), 'utf8');
  const origin = /^QUILL_WEB_ORIGIN:[A-Z]*=(.*)$/m.exec(cache)?.[1];
  if (!origin || !/:\d+$/.test(origin)) throw new Error('no QUILL_WEB_ORIGIN with a port in the driver\'s CMakeCache.txt');
  return origin;
}

/** A call to the stand-in's control routes. */
export async function control(origin, method, route, body) {
  const response = await fetch(`${origin}/__control/${route}`, {
    method, headers: body ? { 'Content-Type': 'application/json' } : {}, body: body ? JSON.stringify(body) : undefined,
  });
  if (!response.ok) throw new Error(`${method} /__control/${route}: ${response.status}`);
  return response.json();
}

/** A stand-in answering on `origin`: the one already there, else one started here (stopped by `stop`). */
export async function standinOn(origin, work) {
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

/** The window driver under Xvfb: `evaluate(script)` answers the driver's reply, `next(event)` waits for an event. */
export function startWindow(driver, work, { stepLimitS = 120 } = {}) {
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
  /** Sends one command ({eval}, {choose}, {click}, {drop}); answers the driver's reply, error included. */
  const send = (what) => new Promise((resolve, reject) => {
    if (ended) return reject(new Error(`the window ended (${ended})`));
    const id = nextId++;
    replies.set(id, resolve);
    child.stdin.write(`${JSON.stringify({ id, ...what })}\n`);
  });
  const evaluate = async (script) => {
    const reply = await send({ eval: script });
    if (reply.error) throw new Error(reply.error);
    return reply;
  };
  const next = (name, limitS = stepLimitS) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${name} within ${limitS} s`)), limitS * 1000);
    waiters.push({
      match: (e) => e.event === name,
      resolve: (e) => { clearTimeout(timer); resolve(e); },
      reject: (e) => { clearTimeout(timer); reject(e); },
    });
    settleWaiters();
  });
  /** Polls `expression` every `everyMs` until it is truthy; answers the reply that was. */
  const until = async (what, expression, { everyMs = 20, limitS = stepLimitS } = {}) => {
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
  return { send, evaluate, next, until, stop, downloads, pid: child.pid };
}

// The page side, evaluated in the window. Each script answers at once (the engine does not wait
// for promises): long work records its outcome in window.__bench, which `until` reads.
export const WINDOW_PAGE = {
  ready: `!!(window.app && window.authManager && window.authManager.supabase)`,
  signIn: (email, password) => `(window.__bench = {}, window.authManager.login(${JSON.stringify(email)}, ${JSON.stringify(password)})
    .then(() => { window.__bench.signedIn = true; }, (e) => { window.__bench.error = String(e); }), true)`,
  signedIn: `window.__bench.error || (window.authManager.isLoggedIn && !!window.authManager.currentUser?.profile)`,
  // The song goes to the intake as the user's pick does: the file chooser, answered by the
  // driver, hands the page a file on disk. Toasts are recorded.
  load: `(() => {
    window.showQuillorbitApp?.();
    window.__bench.messages = [];
    const show = window.app.showMessage.bind(window.app);
    window.app.showMessage = (text, kind) => { window.__bench.messages.push(text); return show(text, kind); };
    document.getElementById('fileInput').click();
    return true;
  })()`,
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
};

/** Signs a new stand-in user in on the page that `desktop` shows (the stand-in reset first). */
export async function signInNewUser(desktop, origin) {
  await control(origin, 'POST', 'reset');
  const email = `bench-${Date.now()}@example.com`;
  await control(origin, 'POST', 'auth/users', { email, password: 'bench-password-1', fullName: 'Bench User' });
  await desktop.until('the page', WINDOW_PAGE.ready, { everyMs: 100 });
  await desktop.evaluate(WINDOW_PAGE.signIn(email, 'bench-password-1'));
  await desktop.until('the sign-in', WINDOW_PAGE.signedIn, { everyMs: 100 });
}

/** Loads the song file at `songPath` into the signed-in page as the user's pick would. */
export async function loadSong(desktop, songPath) {
  const chosen = await desktop.send({ choose: songPath });
  if (chosen.error) throw new Error(`the file chooser: ${chosen.error}`);
  await desktop.evaluate(WINDOW_PAGE.load);
  const decoded = await desktop.until('the song\'s decode', WINDOW_PAGE.decoded, { everyMs: 100 });
  if (decoded.value !== true) throw new Error(`the song was not loaded: ${decoded.value}`);
}
