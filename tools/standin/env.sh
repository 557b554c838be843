# shellcheck shell=bash
# Sourced by tools/run.sh and tools/test.sh with QUILL_PORT set: exports every
# stand-in address as the page's build-time values (QUILL_BACKEND_URL, QUILL_CDN_HOST,
# QUILL_STORAGE_HOSTS, ...), QUILL_WEB_ORIGIN for the host, and the per-machine
# secrets kept in build/standin-secrets.env (made on first use, mode 0600).
: "${QUILL_PORT:?set QUILL_PORT before sourcing tools/standin/env.sh}"
__quill_env=$(node "$(dirname "${BASH_SOURCE[0]}")/env.mjs") || return 1
eval "$__quill_env"
unset __quill_env
