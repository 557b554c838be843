#!/usr/bin/env bash
# Benchmark (prints figures, not a test): drag-out prefetch of several stems
# from a loopback server, through the host's whole bridge (headless back-end),
# against curl fetching the same files in the same run, with peak memory.
#
#   tools/bench/prefetch.sh [SIZE_MB=50] [COUNT=5] [ROUNDS=3]
#
# QUILL_PREFETCH_DRIVER names another driver binary (e.g. a copy from an older
# build) to compare builds on the same files; the release build is then skipped.
#
# Cases: one prefetch call with every stem vs one curl process fetching them
# one after the other; one call per stem, all at once, vs curl --parallel.
# A second, small stem set shows whether memory grows with the stem size.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
ROOT=$(repo_root)
cd "$ROOT"

SIZE_MB=${1:-50}
COUNT=${2:-5}
ROUNDS=${3:-3}
SMALL_MB=5

DRIVER=${QUILL_PREFETCH_DRIVER:-}
if [ -z "$DRIVER" ]; then
  tools/setup.sh release >/dev/null
  DRIVER=$ROOT/build/release/host/quill_prefetch_driver
fi
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package: time)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/quill-bench-prefetch-XXXXXX)
server_pid=
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$WORK"; }
trap cleanup EXIT

log "making $COUNT stems of $SIZE_MB MB and $COUNT of $SMALL_MB MB"
mkdir -p "$WORK/files"
for i in $(seq 1 "$COUNT"); do
  head -c "${SIZE_MB}M" /dev/urandom >"$WORK/files/big$i.wav"
  head -c "${SMALL_MB}M" /dev/urandom >"$WORK/files/small$i.wav"
done

# A static file server on a port of the kernel's choosing, streaming from disk.
node -e '
  const http = require("http"), fs = require("fs"), path = require("path");
  const dir = process.argv[1];
  const server = http.createServer((req, res) => {
    const file = path.join(dir, path.basename(decodeURIComponent(req.url)));
    fs.stat(file, (err, st) => {
      if (err) { res.writeHead(404); return res.end(); }
      res.writeHead(200, { "content-type": "audio/wav", "content-length": st.size });
      fs.createReadStream(file, { highWaterMark: 1 << 20 }).pipe(res);
    });
  });
  server.listen(0, "127.0.0.1", () => fs.writeFileSync(path.join(dir, "..", "port"), String(server.address().port)));
' "$WORK/files" &
server_pid=$!
for _ in $(seq 1 100); do [ -s "$WORK/port" ] && break; sleep 0.1; done
PORT=$(cat "$WORK/port")

urls() { for i in $(seq 1 "$COUNT"); do echo "http://127.0.0.1:$PORT/$1$i.wav"; done; }
mapfile -t BIG < <(urls big)
mapfile -t SMALL < <(urls small)

# measure NAME CMD...: runs CMD ROUNDS times in fresh folders and prints the best
# wall time of the whole process and the largest peak memory (max RSS).
measure() {
  local name=$1; shift
  local best= peak=0 secs rss
  for r in $(seq 1 "$ROUNDS"); do
    local out="$WORK/out-$r"
    rm -rf "$out" && mkdir -p "$out"
    (cd "$out" && XDG_CACHE_HOME="$out/cache" /usr/bin/time -f '%e %M' -o "$WORK/time" "$@" >"$WORK/stdout" 2>"$WORK/stderr") || { cat "$WORK/stderr" >&2; exit 1; }
    read -r secs rss <"$WORK/time"
    best=$(awk -v a="${best:-$secs}" -v b="$secs" 'BEGIN { print (b < a ? b : a) }')
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
  printf '%-44s %8.2f s %10.0f MB/s %10.1f MiB\n' "$name" "$best" \
    "$(awk -v s="$best" -v n="$COUNT" -v m="$MB" 'BEGIN { print (s > 0 ? n * m * 1.048576 / s : 0) }')" \
    "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
  grep -h "__macDragPrepared" "$WORK/stdout" | sed 's/^/    /' || true
}

# measure_set LABEL SIZE_MB URL...: curl and the host, sequential and at once.
measure_set() {
  local label=$1; MB=$2; shift 2
  local args=(); for u in "$@"; do args+=(-O "$u"); done
  measure "curl, one after the other ($label)" curl -sS --fail "${args[@]}"
  measure "host, one call ($label)" "$DRIVER" "$@"
  measure "curl --parallel ($label)" curl -sS --fail --parallel --parallel-max "$COUNT" "${args[@]}"
  measure "host, one call per stem at once ($label)" "$DRIVER" --split "$@"
}
echo
echo "prefetch of $COUNT stems on loopback, best of $ROUNDS rounds (elapsed time of the whole process)"
printf '%-44s %10s %15s %17s\n' "case" "time" "throughput" "memory"
measure_set "${SIZE_MB} MB" "$SIZE_MB" "${BIG[@]}"
measure_set "${SMALL_MB} MB" "$SMALL_MB" "${SMALL[@]}"
echo
echo "goal: the host within 1.2x of curl's time; its peak memory the same for ${SMALL_MB} MB and ${SIZE_MB} MB stems"
