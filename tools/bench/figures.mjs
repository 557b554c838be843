// How the benchmarks print a figure: beside its same-run reference, their ratio and the load
// average, and how they time a native reference command.
import { execFileSync } from 'node:child_process';
import os from 'node:os';

/** `n` with `digits` decimals. */
export const fixed = (n, digits = 2) => Number(n).toFixed(digits);

/** The machine's load averages now (1, 5 and 15 minutes). */
export const load = () => `load ${os.loadavg().map((l) => fixed(l, 1)).join(' ')}`;

/** Prints one figure: ours, the reference, their ratio, the goal if any and the load average now. */
export const figure = (what, ours, ref, refWhat, unit = 's', goal = '') => console.log(
  `${what}: ${fixed(ours)} ${unit} | ${refWhat}: ${fixed(ref)} ${unit} | ratio ${fixed(ours / ref)}${goal ? ` (goal ${goal})` : ''} | ${load()}`);

/** Seconds that `command` takes to run. */
export function timeCommand(command, args) {
  const started = performance.now();
  execFileSync(command, args, { stdio: ['ignore', 'ignore', 'pipe'], maxBuffer: 1 << 30 });
  return (performance.now() - started) / 1000;
}
