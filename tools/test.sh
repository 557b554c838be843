#!/usr/bin/env bash
# Installs everything and runs every test: host unit tests, real-window tests
# under Xvfb, stand-in tests and browser tests against the local stand-in.
# Idempotent; needs no display. Set QUILL_PORT to pin the stand-in's port.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
ROOT=$(repo_root)
cd "$ROOT"

tools/setup.sh deps

export QUILL_PORT=${QUILL_PORT:-$(free_port)}
export QUILL_MODE=test
# shellcheck source=tools/standin/env.sh
[ -f tools/standin/env.sh ] && source tools/standin/env.sh
export QUILL_CMAKE_ARGS="${QUILL_CMAKE_ARGS:-} -DQUILL_WEB_ORIGIN=${QUILL_WEB_ORIGIN:-http://127.0.0.1:$QUILL_PORT}"
tools/setup.sh test
[ -f tools/web-config.mjs ] && node tools/web-config.mjs

standin_pid=
cleanup() { [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null; wait 2>/dev/null || true; }
trap cleanup EXIT
if [ -f tools/standin/server.mjs ]; then
  log "starting the stand-in services on port $QUILL_PORT (test mode)"
  node tools/standin/server.mjs --test-mode &
  standin_pid=$!
  node tools/standin/wait-ready.mjs --pid "$standin_pid"
fi

status=0
log "host tests"
ctest --test-dir build/test --output-on-failure -LE window -j "$(nproc)" || status=1
if ctest --test-dir build/test -N -L window | grep -q 'Total Tests: [1-9]'; then
  log "real-window tests (Xvfb)"
  xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- \
    ctest --test-dir build/test --output-on-failure -L window || status=1
fi
if [ -n "$(find tools -name '*.test.mjs' -print -quit)" ]; then
  log "stand-in and tooling tests"
  node --test tools/ || status=1
fi
if compgen -G 'tests/browser/*.spec.mjs' >/dev/null; then
  log "browser tests"
  npx playwright test || status=1
fi
exit $status
