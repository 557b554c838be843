#!/usr/bin/env bash
# Benchmark (prints figures, not a test): from starting a second instance with a
# sign-in link to the first instance's page callback running, in a real window
# under Xvfb, against the second process's own life (spawn to exit), a process
# that only loads the GTK and WebKit libraries the program links, and a bare
# process start (/bin/true), measured in the same runs.
#
#   tools/bench/link-handover.sh [RUNS=20]
#
# QUILL_BENCH_BUILD=build/test measures an existing build instead of the release
# build (its web origin must be the stand-in's: QUILL_PORT is read from its cache).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
ROOT=$(repo_root)
cd "$ROOT"
RUNS=${1:-20}

BUILD=${QUILL_BENCH_BUILD:-}
if [ -z "$BUILD" ]; then
  export QUILL_PORT=${QUILL_PORT:-$(free_port)}
  export QUILL_CMAKE_ARGS="${QUILL_CMAKE_ARGS:-} -DQUILL_WEB_ORIGIN=http://127.0.0.1:$QUILL_PORT"
  tools/setup.sh release >/dev/null
  BUILD=build/release
else
  origin=$(sed -n 's/^QUILL_WEB_ORIGIN:STRING=//p' "$BUILD/CMakeCache.txt")
  export QUILL_PORT=${origin##*:}
fi
export QUILL_MODE=test
source tools/standin/env.sh
node tools/web-config.mjs

WORK=$(mktemp -d /tmp/quill-bench-link-XXXXXX)
standin_pid=
cleanup() { [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$WORK"; }
trap cleanup EXIT
node tools/standin/server.mjs --test-mode >/dev/null 2>&1 &
standin_pid=$!
node tools/standin/wait-ready.mjs --pid "$standin_pid"

log "handing $RUNS links from second starts to a running window ($BUILD)"
XDG_RUNTIME_DIR="$WORK" XDG_CONFIG_HOME="$WORK/config" ASAN_OPTIONS=detect_leaks=0 \
  xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- \
  "$BUILD/host/quill_link_handover_driver" "$BUILD/host/quillorbit" \
  "$QUILL_WEB_ORIGIN/__test/pages/auth-links.html" "$RUNS" >"$WORK/runs" 2>"$WORK/stderr" \
  || { cat "$WORK/stderr" >&2; exit 1; }

node -e '
  const fs = require("fs"), os = require("os");
  // The running window prints its own lines too: only the run lines count.
  const lines = fs.readFileSync(process.argv[1], "utf8").split("\n").filter((line) => line.startsWith("run "));
  const rows = lines.map((line) => {
    const f = line.split(" ");
    return { handover: +f[3], second: +f[5], bare: +f[7], loaded: +f[9] };
  });
  const stat = (key) => {
    const v = rows.map((r) => r[key]).sort((a, b) => a - b);
    const mid = v.length >> 1;
    return { median: v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2, worst: v[v.length - 1] };
  };
  const h = stat("handover"), s = stat("second"), b = stat("bare"), l = stat("loaded");
  const line = (name, x) => console.log(`${name.padEnd(46)} ${x.median.toFixed(1).padStart(8)} ms ${x.worst.toFixed(1).padStart(8)} ms`);
  console.log(`\nsecond start with a link -> page callback, ${rows.length} runs (median, worst)`);
  line("spawn to the page callback running", h);
  line("reference: the second process, spawn to exit", s);
  line("reference: GTK/WebKit libraries loaded, exit", l);
  line("reference: /bin/true, spawn to exit", b);
  console.log(`ratio handover / second process (median): ${(h.median / s.median).toFixed(2)}; ` +
    `the second process is ${(100 * s.median / h.median).toFixed(0)}% of the handover`);
  console.log(`ratio second process / library loading (median): ${(s.median / l.median).toFixed(2)}; ` +
    `ratio second process / bare process (median): ${(s.median / b.median).toFixed(1)}`);
  console.log(`load average: ${os.loadavg().map((x) => x.toFixed(2)).join(" ")}`);
  console.log("goal: under 500 ms");
' "$WORK/runs"
