#!/usr/bin/env bash
# Benchmark (prints figures, not a test): the embedded web asset table.
#
#   tools/bench/assets.sh
#
# On a clone of the committed tree (edits below touch no working file), in an
# optimised build: a clean build of the generator and the table against the
# brotli tool compressing the same files; rebuilds after touching, editing and
# adding a web file against a build with nothing to do; the program's growth
# against the compressed bytes plus the index; lookups and decompression
# against plain copies of the same bytes and the brotli tool.
# Goals: rebuild < 5 s, growth <= 1.05 x, "/index.html" < 0.5 ms, >= 200 MB/s.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
ROOT=$(repo_root)
command -v brotli >/dev/null || { echo "needs the brotli tool (Debian package: brotli)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/quill-bench-assets-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
SRC=$WORK/src
BUILD=$WORK/build
JOBS=${QUILL_BENCH_JOBS:-4}

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
build() { cmake --build "$BUILD" -j "$JOBS" --target "$@" >"$WORK/build.log" || { tail -40 "$WORK/build.log" >&2; exit 1; }; }
timed_build() { local t; t=$(now); build "$@"; since "$t"; }
binary_size() { size --format=berkeley "$BUILD/host/quillorbit" | awk 'NR == 2 { print $4 }'; }
# Read-only bytes of the generated index object apart from the blob itself.
index_bytes() {
  size -A "$BUILD/context/CMakeFiles/quill_context.dir/generated/web_assets.cpp.o" |
    awk '$1 ~ /^\.(rodata|data\.rel\.ro)/ && $1 != ".rodata.quill_assets" { sum += $2 } END { print sum + 0 }'
}
row() { printf '%-44s %12s   %-34s %12s   %6s\n' "$@"; }

log "cloning the committed tree and configuring an optimised build"
git clone -q "$ROOT" "$SRC"
cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILL_SANITIZE=OFF >/dev/null
build quill_framework

echo "load average at start: $(load)"
row "figure" "value" "same-run reference" "reference" "ratio"

clean=$(timed_build quill_context)
LIST=$BUILD/context/generated/web_files.txt
t=$(now)
while IFS= read -r file; do brotli -q 11 -c "$SRC/web/$file" >/dev/null; done <"$LIST"
cli=$(since "$t")
row "clean build, generator + table (s)" "$clean" "brotli -q 11, same files (s)" "$cli" "$(ratio "$clean" "$cli")"

build quillorbit quill_assets_driver
noop=$(timed_build quillorbit)
touch "$SRC/web/index.html"
touched=$(timed_build quillorbit)
row "rebuild, web file touched (s)" "$touched" "build with nothing to do (s)" "$noop" "$(ratio "$touched" "$noop")"
echo "// edited for the benchmark" >>"$SRC/web/src/main.js"
edited=$(timed_build quillorbit)
row "rebuild, web file edited (s)" "$edited" "build with nothing to do (s)" "$noop" "$(ratio "$edited" "$noop")"
echo "export const added = 1;" >"$SRC/web/src/benchAdded.js"
git -C "$SRC" add web/src/benchAdded.js
added=$(timed_build quillorbit)
grep -qx 'src/benchAdded.js' "$LIST" && picked=yes || picked=NO
row "rebuild, web file added to git (s)" "$added" "build with nothing to do (s)" "$noop" "$(ratio "$added" "$noop")"
echo "new tracked file embedded without reconfiguring: $picked"

full_size=$(binary_size) full_blob=$(stat -c %s "$BUILD/context/generated/web_assets.bin") full_index=$(index_bytes)
raw_bytes=$(cd "$SRC/web" && xargs -d '\n' cat <"$LIST" | wc -c)
echo "icons/icon_16x16.png" >"$WORK/one.txt"
cmake -S "$SRC" -B "$BUILD" -DQUILL_WEB_FILE_LIST="$WORK/one.txt" >/dev/null
build quillorbit
one_size=$(binary_size) one_blob=$(stat -c %s "$BUILD/context/generated/web_assets.bin") one_index=$(index_bytes)
growth=$((full_size - one_size))
packed=$((full_blob - one_blob + full_index - one_index))
row "program growth, all web files (bytes)" "$growth" "compressed bytes + index (bytes)" "$packed" "$(ratio "$growth" "$packed")"
echo "  (compressed $((full_blob - one_blob)) + index $((full_index - one_index)) bytes; raw files $raw_bytes bytes)"
cmake -S "$SRC" -B "$BUILD" -DQUILL_WEB_FILE_LIST= >/dev/null
build quill_assets_driver

"$BUILD/host/quill_assets_driver" --write-largest "$WORK/largest.br" --write-text "$WORK/text.br" >"$WORK/figures"
fig() { awk -v k="$1" '$1 == k { print $2 }' "$WORK/figures"; }
row "/index.html probe (ns)" "$(fig index_html_probe_ns)" "-" "-" "-"
row "/index.html lookup + decompression (ms)" "$(fig index_html_lookup_ms)" "memcpy of its $(fig index_html_bytes) bytes (ms)" \
  "$(fig index_html_memcpy_ms)" "$(ratio "$(fig index_html_lookup_ms)" "$(fig index_html_memcpy_ms)")"
# The brotli tool's figure includes starting its process, once per run of 20.
cli_mb_s() {
  local file=$1 bytes=$2 t
  t=$(now)
  for _ in $(seq 20); do brotli -d -c "$file" >/dev/null; done
  awk -v b="$bytes" -v s="$(since "$t")" 'BEGIN { printf "%.1f", 20 * b / s / 1e6 }'
}
largest_cli=$(cli_mb_s "$WORK/largest.br" "$(fig largest_bytes)")
text_cli=$(cli_mb_s "$WORK/text.br" "$(fig text_bytes)")
row "decompress $(fig largest_key) (MB/s)" "$(fig largest_decode_mb_s)" "memcpy, same bytes (MB/s)" "$(fig largest_memcpy_mb_s)" \
  "$(ratio "$(fig largest_decode_mb_s)" "$(fig largest_memcpy_mb_s)")"
row "" "" "brotli -d, same stream (MB/s)" "$largest_cli" "$(ratio "$(fig largest_decode_mb_s)" "$largest_cli")"
row "decompress $(fig text_key) (MB/s)" "$(fig text_decode_mb_s)" "brotli -d, same stream (MB/s)" "$text_cli" \
  "$(ratio "$(fig text_decode_mb_s)" "$text_cli")"
echo "  ($(fig largest_key): $(fig largest_bytes) bytes stored as $(fig largest_stored_bytes); $(fig text_key): $(fig text_bytes) as $(fig text_stored_bytes))"
echo "load average at end: $(load)"
