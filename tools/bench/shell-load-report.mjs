// Prints the figures of tools/bench/shell-load.sh from the driver's lines and the captured frames.
//   node tools/bench/shell-load-report.mjs LOADS.jsonl FRAMES.rgb
import { readFileSync } from 'node:fs';
import os from 'node:os';

const MIN_REVEAL_MS = 1580;
const GOALS = { firstPaint: 100, 'no-session': MIN_REVEAL_MS + 150, session: MIN_REVEAL_MS + 400 };
const PATCH = 32 * 32 * 3;

const [loadsFile, framesFile] = process.argv.slice(2);
const loads = readFileSync(loadsFile, 'utf8').trim().split('\n').filter(Boolean).map((line) => JSON.parse(line));
const of = (kind) => loads.filter((l) => l.kind === kind);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (v) => `${v.toFixed(1)} ms`;
const numbers = (list) => list.filter((v) => typeof v === 'number');
const spread = (values) => (values.length === 0 ? 'n/a (no paint timing)' : `median ${ms(median(values))} (min ${ms(Math.min(...values))}, max ${ms(Math.max(...values))})`);

const reference = median(numbers(of('reference').map((l) => l.fcp)));
console.log(`load average (1/5/15 min): ${os.loadavg().map((v) => v.toFixed(2)).join(' ')}`);
console.log(`reference, bare dark page on the same origin, first contentful paint: ${spread(numbers(of('reference').map((l) => l.fcp)))}`);
for (const kind of ['no-session', 'session']) {
  const rows = of(kind);
  if (!rows.length) continue;
  const paint = numbers(rows.map((l) => l.fcp));
  const reveal = rows.map((l) => l.reveal);
  console.log(`\n${kind === 'session' ? 'with a stored session' : 'without a session'} (${rows.length} loads; application shown: ${rows.filter((l) => l.app).length})`);
  console.log(`  first paint:  ${spread(paint)}; x${(median(paint) / reference).toFixed(2)} of the reference; goal < ${GOALS.firstPaint} ms`);
  console.log(`  script start: ${spread(numbers(rows.map((l) => l.scriptStart)))}`);
  console.log(`  reveal:       ${spread(reveal)}; x${(median(reveal) / MIN_REVEAL_MS).toFixed(3)} of the ${MIN_REVEAL_MS} ms minimum; goal <= ${GOALS[kind]} ms`);
  // Which of the reveal's waits ended last, and the reveal's own lag after it.
  const last = rows.map((l) => (l.waits ? Object.entries(l.waits).sort((a, b) => b[1] - a[1])[0] : null));
  const held = Object.entries(last.filter(Boolean).reduce((count, [name]) => ({ ...count, [name]: (count[name] ?? 0) + 1 }), {}));
  const lag = numbers(rows.map((l, i) => (last[i] ? l.reveal - last[i][1] : null)));
  if (held.length) console.log(`  last wait:    ${held.map(([name, n]) => `${name} ${n}x`).join(', ')}; reveal after it: ${spread(lag)}`);
}

// A frame counts as light when the patch's mean level is above 200 of 255 (a white web view).
const frames = readFileSync(framesFile);
let light = 0;
let count = 0;
let darkest = 255;
for (let at = 0; at + PATCH <= frames.length; at += PATCH, count += 1) {
  let sum = 0;
  for (let i = at; i < at + PATCH; i += 1) sum += frames[i];
  const level = sum / PATCH;
  if (level > 200) light += 1;
  darkest = Math.min(darkest, level);
}
console.log(`\ncaptured frames of the window's corner: ${count}, light (mean level > 200): ${light}, darkest mean level ${darkest.toFixed(1)}`);
