#!/usr/bin/env bash
# Benchmark (prints figures, not a test): page loads in the real desktop window (GTK +
# WebKitGTK under Xvfb) against the test stand-in: navigation to the loading screen's first
# paint and to the reveal, without and with a stored session, beside a bare dark page on the
# same origin loaded in the same run; and whether any captured frame of the window was light.
#
#   tools/bench/shell-load.sh [LOADS=10]
#
# QUILL_SHELL_DRIVER names another driver binary (e.g. build/test's); the release build is
# then skipped. The stand-in is started on the driver's compiled-in web origin unless one answers.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
ROOT=$(repo_root)
cd "$ROOT"
LOADS=${1:-10}

DRIVER=${QUILL_SHELL_DRIVER:-}
if [ -z "$DRIVER" ]; then
  tools/setup.sh release >/dev/null
  DRIVER=$ROOT/build/release/host/quill_shell_load_driver
fi
BUILD_DIR=$(cd "$(dirname "$DRIVER")/.." && pwd)
ORIGIN=$(sed -n 's/^QUILL_WEB_ORIGIN:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")
PORT=${ORIGIN##*:}
[ -n "$PORT" ] || { echo "no QUILL_WEB_ORIGIN with a port in $BUILD_DIR/CMakeCache.txt" >&2; exit 1; }

WORK=$(mktemp -d /tmp/quill-bench-shell-XXXXXX)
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

# The window is centred on a 1920x1080 screen: a 32x32 patch 20 px inside its top-left corner,
# captured at 60 frames a second while the driver loads the pages.
cat >"$WORK/run.sh" <<RUN
#!/usr/bin/env bash
ffmpeg -loglevel error -f x11grab -framerate 60 -video_size 32x32 -i "\$DISPLAY+340,160" \
  -f rawvideo -pix_fmt rgb24 "$WORK/frames.rgb" &
grab=\$!
sleep 1
"$DRIVER" --loads "$LOADS" --email "$EMAIL" --password bench-password-1 >"$WORK/loads.jsonl"
status=\$?
kill -INT \$grab; wait \$grab 2>/dev/null
exit \$status
RUN
chmod +x "$WORK/run.sh"
log "loading the page $LOADS times per case in the real window"
xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- "$WORK/run.sh"
node tools/bench/shell-load-report.mjs "$WORK/loads.jsonl" "$WORK/frames.rgb"
