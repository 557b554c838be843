#!/usr/bin/env bash
# Installs everything, starts the local stand-in services and opens the
# desktop window on the page they serve. Idempotent. QUILL_PORT picks the port.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
ROOT=$(repo_root)
cd "$ROOT"

tools/setup.sh deps
export QUILL_PORT=${QUILL_PORT:-8787}
export QUILL_MODE=dev
# shellcheck source=tools/standin/env.sh
source tools/standin/env.sh
export QUILL_CMAKE_ARGS="${QUILL_CMAKE_ARGS:-} -DQUILL_WEB_ORIGIN=$QUILL_WEB_ORIGIN"
tools/setup.sh release
node tools/web-config.mjs

node tools/standin/server.mjs &
standin_pid=$!
trap 'kill $standin_pid 2>/dev/null; wait 2>/dev/null || true' EXIT
node tools/standin/wait-ready.mjs --pid "$standin_pid"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  log "opening the desktop window on $QUILL_WEB_ORIGIN"
  build/release/host/quillorbit
else
  log "no display: the page is served at $QUILL_WEB_ORIGIN/ (Ctrl+C stops the services)"
  wait "$standin_pid"
fi
