#!/usr/bin/env bash
# The timeline on a copy of the objectstore benchmark's generated store, with a
# source of 5,000 picture articles whose pictures a loopback server serves:
# opening it against the article list, and paging through it within a memory
# budget. Run by bench/run.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --build "$BENCH_BUILD" --target objectstorebench timelinebench >/dev/null
source bench/objectstore/ensure-store.sh
store="$(ensure_generated_store)"

work="$(mktemp -d /tmp/tidewell-timeline-bench.XXXXXX)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/pictures"
for index in $(seq 0 19); do
  ffmpeg -loglevel error -f lavfi -i "gradients=s=640x360:seed=$index" -frames:v 1 "$work/pictures/picture-$index.png"
done
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')"
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/pictures" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 50); do
  if python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/picture-0.png')" 2>/dev/null; then break; fi
  sleep 0.1
done

for measure in open scroll; do
  rm -rf "$work/home"
  mkdir -p "$work/home/data/quorvik.Tidewell"
  cp "$store" "$work/home/data/quorvik.Tidewell/Tidewell.sqlite"
  env -i PATH="$PATH" HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
    XDG_CACHE_HOME="$work/home/cache" XDG_DOCUMENTS_DIR="$work/home/documents" TIDEWELL_SECRETS_BACKEND=memory \
    QT_QPA_PLATFORM=offscreen "$BENCH_BUILD/bench/timeline/timelinebench" --measure "$measure" \
    --pictures "http://127.0.0.1:$port/"
done
