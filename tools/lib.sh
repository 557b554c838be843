# Shared helpers for the project's scripts (sourced, not run).
# shellcheck shell=bash

repo_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

log() { printf '\033[1;32m==>\033[0m %s\n' "$*" >&2; }

# A free TCP port on loopback, chosen by the kernel.
free_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close();});'
}

# Stops with what to install when the machine's Node.js is older than package.json's
# "engines" asks (the test runner and the stand-in need it; Debian 12's own nodejs is 18).
require_node() {
  local need found
  need=$(sed -n 's/^ *"node": *">= *\([0-9][0-9]*\).*/\1/p' "$(repo_root)/package.json" | head -n 1)
  found=$(node --version 2>/dev/null || true)
  if [[ ! $found =~ ^v([0-9]+)\. ]] || [ "${BASH_REMATCH[1]}" -lt "$need" ]; then
    printf 'error: Node.js %s or newer is needed; found %s.\n' "$need" "${found:-no node on PATH}" >&2
    printf '  Install Node.js %s or newer (Debian 12 ships 18), e.g. the nodejs package from NodeSource\n' "$need" >&2
    printf '  (https://deb.nodesource.com) or "nvm install %s", put it first on PATH and run this again.\n' "$need" >&2
    return 1
  fi
}
