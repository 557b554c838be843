// CPU time read from /proc: of a process tree by thread kind (JavaScript workers, the JIT,
// drawing, ...), and of the commands this process ran, to tell where a window's work goes. A busy
// machine inflates it too (shared cores and caches), though less than wall time.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';

const TICKS = Number(execFileSync('getconf', ['CLK_TCK']).toString()) || 100;

/** The fields of /proc/<path>/stat after the command name, or null for an ended process. */
function statFields(path) {
  try {
    const stat = readFileSync(`/proc/${path}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  } catch {
    return null;
  }
}

/** The name of /proc/<path> (a process or a thread; at most 15 characters), or null once ended. */
export const readName = (path) => {
  try {
    return readFileSync(`/proc/${path}/comm`, 'utf8').trim();
  } catch {
    return null;
  }
};

/** `rootPid` and every process below it now, each before its children. */
export function processTree(rootPid) {
  const children = new Map();
  for (const pid of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    const parent = Number(statFields(pid)?.[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(pid));
  }
  const pids = [rootPid];
  for (let i = 0; i < pids.length; i++) pids.push(...(children.get(pids[i]) ?? []));
  return pids;
}

/**
 * A snapshot of the CPU seconds of every process below `rootPid` (included) and of each of its
 * threads, for cpuSpent.
 */
export function cpuByThread(rootPid) {
  const seconds = (fields) => (Number(fields[11]) + Number(fields[12])) / TICKS;
  const processes = new Map(); // pid -> {name, seconds}, ended threads included
  const threads = new Map(); // tid -> {name, pid, seconds}
  for (const pid of processTree(rootPid)) {
    const fields = statFields(pid);
    const name = readName(pid);
    if (!fields || !name) continue;
    processes.set(pid, { name, seconds: seconds(fields) });
    let tids = [];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch { /* ended meanwhile */ }
    for (const tid of tids) {
      const threadFields = statFields(`${pid}/task/${tid}`);
      const thread = readName(`${pid}/task/${tid}`);
      // llvmpipe-3 and llvmpipe-5 are one kind of thread
      if (threadFields && thread) threads.set(tid, { name: `${name}/${thread.replace(/[-\d ]+$/, '')}`, pid, seconds: seconds(threadFields) });
    }
  }
  return { processes, threads };
}

/**
 * The CPU seconds spent from `before` to `after` (two cpuByThread snapshots) by kind of thread,
 * largest first; threads that ended meanwhile count as "<process>/(ended threads)".
 */
export function cpuSpent(before, after) {
  const spent = new Map();
  const add = (name, s) => spent.set(name, (spent.get(name) ?? 0) + s);
  const living = new Map(); // pid -> seconds of its threads alive at the end
  for (const [tid, thread] of after.threads) {
    const s = thread.seconds - (before.threads.get(tid)?.seconds ?? 0);
    add(thread.name, s);
    living.set(thread.pid, (living.get(thread.pid) ?? 0) + s);
  }
  for (const [pid, process] of after.processes) {
    const ended = process.seconds - (before.processes.get(pid)?.seconds ?? 0) - (living.get(pid) ?? 0);
    if (ended > 0) add(`${process.name}/(ended threads)`, ended);
  }
  return [...spent].filter(([, s]) => s > 0).sort((a, b) => b[1] - a[1]);
}

/** CPU seconds of the commands this process has run and waited for so far. */
export function childrenCpuSeconds() {
  const fields = statFields('self');
  return (Number(fields[13]) + Number(fields[14])) / TICKS;
}
