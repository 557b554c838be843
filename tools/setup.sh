#!/usr/bin/env bash
# Installs everything the project needs on a Debian 12 machine and builds it.
# Idempotent: packages already present are not reinstalled, npm ci and the
# CMake build only redo what changed.
#
#   tools/setup.sh deps       system and npm packages only
#   tools/setup.sh test       packages, then the test build (Debug + sanitizers) in build/test
#   tools/setup.sh release    packages, then the optimised build in build/release, with the
#                             test and benchmark programs unless QUILL_BUILD_TESTS=OFF
# Extra CMake arguments come from QUILL_CMAKE_ARGS.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
ROOT=$(repo_root)
cd "$ROOT"

APT_PACKAGES=(
  # C++ toolchain and host libraries
  build-essential cmake ninja-build pkg-config
  lld  # the faster linker (the build falls back to the default one without it)
  libgtk-3-dev libwebkit2gtk-4.1-dev
  nlohmann-json3-dev libcurl4-openssl-dev libbrotli-dev libssl-dev
  libasio-dev libcpp-httplib-dev libgtest-dev libgmock-dev
  # real-window tests
  xvfb xauth dbus dbus-x11 fonts-dejavu-core
  libxtst-dev  # real-window tests: real pointer and key input (XTest)
  # audio tools: fixtures, the stand-in's separation, decoding checks
  sox libsox-fmt-all ffmpeg lame flac
  # browser tests
  chromium
  # page runtime and tooling
  nodejs npm
  curl ca-certificates git
  # benchmarks (peak memory; screenshots of the window under Xvfb)
  time imagemagick
  # the embedded web assets: PNG decoding in the generator, the brotli tool as the benchmark's reference
  libpng-dev brotli
  # application icons (tools/icons/make-icons.sh renders them from web/icon.svg)
  librsvg2-bin
  # installing: update-desktop-database registers the link scheme; desktop-file-validate checks the entry
  desktop-file-utils
  # the web view's media playback: fakevideosink and the WebVTT encoder WebKitGTK asks for
  gstreamer1.0-plugins-bad
  # emoji in the window's texts ("✅ Account Created Successfully!")
  fonts-noto-color-emoji
  # the page's icon font, served by the stand-in in place of the web-font service
  fonts-material-design-icons-iconfont
  # database rules tested on a throwaway cluster (tools/db/)
  postgresql
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  # nodejs/npm may come from elsewhere (the machine's own Node); accept any working one.
  case "$p" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  log "installing Debian packages: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

require_node

# npm packages (page libraries served locally, test runner). Browsers are never downloaded.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
stamp=node_modules/.package-lock.json
if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
  log "npm ci"
  npm ci --no-audit --no-fund
fi

build() { # build <dir> <cmake args...>
  local dir=$1; shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -G Ninja "$@"
  else
    cmake -S . -B "$dir" "$@" >/dev/null
  fi
  cmake --build "$dir" --parallel "$(nproc)"
}

# shellcheck disable=SC2086 # QUILL_CMAKE_ARGS is a list of words
case "${1:-test}" in
  deps) ;;
  release)
    log "building the host (release)"
    build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILL_SANITIZE=OFF \
      -DQUILL_BUILD_TESTS="${QUILL_BUILD_TESTS:-ON}" ${QUILL_CMAKE_ARGS:-} ;;
  test)
    log "building the host (tests: Debug with sanitizers)"
    build build/test -DCMAKE_BUILD_TYPE=Debug -DQUILL_SANITIZE=ON ${QUILL_CMAKE_ARGS:-} ;;
  *) echo "usage: tools/setup.sh [deps|test|release]" >&2; exit 2 ;;
esac
