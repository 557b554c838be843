#!/usr/bin/env bash
# Benchmark (prints figures, not a test): page loads in the real desktop window (GTK +
# WebKitGTK under Xvfb) against the test stand-in: navigation to the loading screen's first
# paint and to the reveal, without and with a stored session, beside a bare dark page on the
# same origin loaded in the same run; and whether any captured frame of the window was light.
#
#   tools/bench/shell-load.sh [LOADS=10]
#
# The driver is built optimised in build/bench (QUILL_BENCH_BUILD), its web origin a loopback
# port chosen on the first configure, with QUILL_BENCH_JOBS (4) compile jobs; QUILL_SHELL_DRIVER
# names another driver binary instead (e.g. build/test's). The stand-in is started on the
# driver's compiled-in web origin unless one answers. The window runs with its own runtime
# and data folders (an instance started elsewhere would otherwise take its start, and a
# session stored by an earlier run would turn the loads without one into loads with one), and
# every wait is bounded: a load that stalls ends the run with the driver's message.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
ROOT=$(repo_root)
cd "$ROOT"
LOADS=${1:-10}

DRIVER=${QUILL_SHELL_DRIVER:-}
if [ -z "$DRIVER" ]; then
  BUILD=${QUILL_BENCH_BUILD:-build/bench}
  tools/setup.sh deps >/dev/null
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    log "configuring an optimised build in $BUILD"
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILL_SANITIZE=OFF \
      -DQUILL_WEB_ORIGIN="http://127.0.0.1:$(free_port)" >/dev/null
  fi
  cmake --build "$BUILD" -j "${QUILL_BENCH_JOBS:-4}" --target quill_shell_load_driver >/dev/null
  DRIVER=$ROOT/$BUILD/host/quill_shell_load_driver
fi
BUILD_DIR=$(cd "$(dirname "$DRIVER")/.." && pwd)
ORIGIN=$(sed -n 's/^QUILL_WEB_ORIGIN:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")
PORT=${ORIGIN##*:}
[ -n "$PORT" ] || { echo "no QUILL_WEB_ORIGIN with a port in $BUILD_DIR/CMakeCache.txt" >&2; exit 1; }

WORK=$(mktemp -d /tmp/quill-bench-shell-XXXXXX)
mkdir -m 700 "$WORK/runtime"
standin_pid=
cleanup() { [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$WORK"; }
trap cleanup EXIT

if ! curl -sf "$ORIGIN/__control/steer" >/dev/null; then
  log "starting the stand-in on $ORIGIN (test mode)"
  export QUILL_PORT=$PORT QUILL_MODE=test
  source tools/standin/env.sh
  node tools/web-config.mjs >/dev/null
  node tools/standin/server.mjs --test-mode >"$WORK/standin.log" 2>&1 &
  standin_pid=$!
  node tools/standin/wait-ready.mjs --pid "$standin_pid"
fi
EMAIL="bench-$(date +%s)@example.com"
curl -sf -X POST -H 'Content-Type: application/json' \
  -d "{\"email\":\"$EMAIL\",\"password\":\"bench-password-1\",\"fullName\":\"Bench User\"}" \
  "$ORIGIN/__control/auth/users" >/dev/null

# Per load and the blank page before it at most 30 s each (the driver's own bound), plus
# start-up; the timeout is the last resort.
BOUND=$(( (3 * LOADS + 1) * 60 + 60 ))
# The window is centred on a 1920x1080 screen: a 32x32 patch 20 px inside its top-left corner,
# captured at 60 frames a second while the driver loads the pages.
cat >"$WORK/run.sh" <<RUN
#!/usr/bin/env bash
ffmpeg -loglevel error -f x11grab -framerate 60 -video_size 32x32 -i "\$DISPLAY+340,160" \
  -f rawvideo -pix_fmt rgb24 "$WORK/frames.rgb" &
grab=\$!
sleep 1
XDG_RUNTIME_DIR="$WORK/runtime" XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" \
  XDG_CONFIG_HOME="$WORK/config" timeout "$BOUND" "$DRIVER" --loads "$LOADS" --email "$EMAIL" \
  --password bench-password-1 --load-timeout 30 >"$WORK/loads.jsonl"
status=\$?
[ \$status -eq 124 ] && echo "the driver did not end within $BOUND s: stopped" >&2
kill -INT \$grab; wait \$grab 2>/dev/null
exit \$status
RUN
chmod +x "$WORK/run.sh"
log "loading the page $LOADS times per case in the real window"
xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- "$WORK/run.sh" ||
  { echo "no figures: the loads did not complete (see the message above)" >&2; exit 1; }
node tools/bench/shell-load-report.mjs "$WORK/loads.jsonl" "$WORK/frames.rgb"
