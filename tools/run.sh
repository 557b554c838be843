#!/usr/bin/env bash
# Installs everything, starts the local stand-in services and opens the
# desktop window on the page they serve. Idempotent. QUILL_PORT picks the port.
# While one runs, another says so and ends.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
ROOT=$(repo_root)
cd "$ROOT"

# Held by this run and what it starts, so a second run neither rebuilds the running
# program nor meets the stand-in's port taken.
mkdir -p build
exec {run_lock}>>build/run.lock
if ! flock -n "$run_lock"; then
  log "Quillorbit is already running (started by another tools/run.sh); nothing to do"
  exit 0
fi

tools/setup.sh deps
export QUILL_PORT=${QUILL_PORT:-8787}
export QUILL_MODE=dev
# shellcheck source=tools/standin/env.sh
source tools/standin/env.sh
export QUILL_CMAKE_ARGS="${QUILL_CMAKE_ARGS:-} -DQUILL_WEB_ORIGIN=$QUILL_WEB_ORIGIN"
QUILL_BUILD_TESTS=OFF tools/setup.sh release # the program only
node tools/web-config.mjs

node tools/standin/server.mjs &
standin_pid=$!
trap 'kill $standin_pid 2>/dev/null || true; wait 2>/dev/null || true' EXIT
node tools/standin/wait-ready.mjs --pid "$standin_pid"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  log "opening the desktop window on $QUILL_WEB_ORIGIN"
  build/release/host/quillorbit
else
  log "no display: the page is served at $QUILL_WEB_ORIGIN/ (Ctrl+C stops the services)"
  wait "$standin_pid"
fi
