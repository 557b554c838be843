// CPU time read from /proc: of a process tree by thread kind (JavaScript workers, the JIT,
// drawing, ...), and of the commands this process ran. Unlike wall time it barely moves with the
// machine's other load, so it tells where a window's work goes on a busy machine too.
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

const readName = (path) => {
  try {
    return readFileSync(`/proc/${path}/comm`, 'utf8').trim();
  } catch {
    return null;
  }
};

/** CPU seconds of every thread below `rootPid` (included), summed by "process/thread" name. */
export function cpuByThread(rootPid) {
  const children = new Map();
  for (const pid of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    const parent = Number(statFields(pid)?.[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(pid));
  }
  const seconds = new Map();
  for (const stack = [rootPid]; stack.length;) {
    const pid = stack.pop();
    stack.push(...(children.get(pid) ?? []));
    const process = readName(pid);
    let threads = [];
    try {
      threads = readdirSync(`/proc/${pid}/task`);
    } catch { /* ended meanwhile */ }
    for (const tid of threads) {
      const fields = statFields(`${pid}/task/${tid}`);
      const thread = readName(`${pid}/task/${tid}`);
      if (!fields || !process || !thread) continue;
      const name = `${process}/${thread.replace(/[-\d ]+$/, '')}`; // llvmpipe-3 and llvmpipe-5 alike
      seconds.set(name, (seconds.get(name) ?? 0) + (Number(fields[11]) + Number(fields[12])) / TICKS);
    }
  }
  return seconds;
}

/** The CPU seconds spent from `before` to `after` (two cpuByThread answers), largest first. */
export function cpuSpent(before, after) {
  return [...after].map(([name, s]) => [name, s - (before.get(name) ?? 0)]).filter(([, s]) => s > 0).sort((a, b) => b[1] - a[1]);
}

/** CPU seconds of the commands this process has run and waited for so far. */
export function childrenCpuSeconds() {
  const fields = statFields('self');
  return (Number(fields[13]) + Number(fields[14])) / TICKS;
}
