// Tasks of the page's main thread in a Chromium trace (categories devtools.timeline and
// disabled-by-default-devtools.timeline): wall and thread CPU time of each, in ms. CPU time
// is what other processes on a busy machine do not stretch.

/** Trace categories that give the tasks below. */
export const TASK_CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline'];

/** [{wall, cpu}] of every task run on a renderer main thread that ran script. */
export function mainThreadTasks(trace) {
  const events = trace.traceEvents ?? trace;
  const key = (e) => `${e.pid}:${e.tid}`;
  const scripted = new Set(events.filter((e) => e.name === 'FunctionCall').map(key));
  const mains = new Set(events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
    .map(key).filter((k) => scripted.has(k)));
  return events.filter((e) => e.name === 'RunTask' && e.ph === 'X' && mains.has(key(e)))
    .map((e) => ({ wall: e.dur / 1000, cpu: (e.tdur ?? 0) / 1000 }));
}
