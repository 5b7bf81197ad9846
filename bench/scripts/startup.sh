#!/usr/bin/env bash
# From starting the program to the first paint of its main window (the sidebar
# with counts, the remembered source's article list, the article shown) on the
# objectstore benchmark's store of 300,000 articles, against a bare Qt Widgets
# program showing an empty QMainWindow, both under one Xvfb. Each figure is the
# median of RUNS (5) runs, from launch to the end of the first paint pass. Run by
# bench/run.
#   ARTICLES=N   a store of N articles of its own instead (kept beside the other)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs="${RUNS:-5}"

cmake --build "$BENCH_BUILD" --target startupbench startupbare objectstorebench >/dev/null
bench="$BENCH_BUILD/bench/startup/startupbench"
bare_program="$BENCH_BUILD/bench/startup/startupbare"
marker_hash="$(sha1sum bench/objectstore/StoreGenerator.cpp store/TidewellDataModel.cpp | sha1sum | cut -c1-12)"
if [ -n "${ARTICLES:-}" ]; then
  store_folder="$BENCH_BUILD/bench/startup/store-$ARTICLES"
  generate=("$bench" --generate "$store_folder/Tidewell.sqlite" --articles "$ARTICLES")
else
  store_folder="$BENCH_BUILD/bench/objectstore/store"
  generate=("$BENCH_BUILD/bench/objectstore/objectstorebench" --generate "$store_folder/Tidewell.sqlite")
fi
if [ ! -f "$store_folder/generated-by-$marker_hash" ]; then
  rm -rf "$store_folder"
  mkdir -p "$store_folder"
  echo "generating the store (once)..." >&2
  "${generate[@]}"
  touch "$store_folder/generated-by-$marker_hash"
fi

work="$(mktemp -d /tmp/tidewell-startup-bench.XXXXXX)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
display=":$((100 + RANDOM % 800))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
export DISPLAY="$display" QT_QPA_PLATFORM=xcb
# Chromium's sandbox refuses to run as root; only then is it switched off.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

# A home of its own whose application data folder holds the store.
home="$work/home"
mkdir -p "$home/data/quorvik.Tidewell" "$home/config" "$home/cache" "$home/documents" "$home/runtime"
chmod 700 "$home/runtime"
# A copy: the program writes to its store (its log, new indexes at the first open).
cp "$store_folder/Tidewell.sqlite" "$home/data/quorvik.Tidewell/Tidewell.sqlite"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
  XDG_RUNTIME_DIR="$home/runtime" TIDEWELL_DOCUMENTS_DIR="$home/documents"

# Prints "milliseconds peak-kilobytes" of one run of a program: from its launch
# (the wall clock handed in STARTUP_LAUNCHED_NS, so loading its libraries counts)
# to the end of its window's first paint pass; tearing the process down does not.
run_once() {
  local line
  line="$(STARTUP_LAUNCHED_NS="$(date +%s%N)" "$@" 2>/dev/null | grep '^painted' || true)"
  [ -n "$line" ] || { echo "$* did not paint" >&2; exit 1; }
  echo "$line" | awk '{print $2, $6}'
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

"$bench" >/dev/null 2>&1 || true  # warm the page cache once; the first open adds new indexes
"$bare_program" >/dev/null 2>&1 || true
ours_times=() ours_peaks=() bare_times=() bare_peaks=()
for _ in $(seq "$runs"); do
  read -r time peak < <(run_once "$bench"); ours_times+=("$time"); ours_peaks+=("$peak")
  read -r time peak < <(run_once "$bare_program"); bare_times+=("$time"); bare_peaks+=("$peak")
done
# The window shows the restored article right after its first paint: how long until
# its page has loaded, for the record beside the figure.
article_times=()
for _ in $(seq "$runs"); do
  line="$(STARTUP_LAUNCHED_NS="$(date +%s%N)" "$bench" --article 2>/dev/null | grep '^article' || true)"
  [ -n "$line" ] || { echo "$bench did not show the restored article" >&2; exit 1; }
  article_times+=("$(echo "$line" | awk '{print $2}')")
done
ours="$(printf '%s\n' "${ours_times[@]}" | median)"
bare="$(printf '%s\n' "${bare_times[@]}" | median)"
ours_peak="$(printf '%s\n' "${ours_peaks[@]}" | median)"
bare_peak="$(printf '%s\n' "${bare_peaks[@]}" | median)"
awk -v o="$ours" -v b="$bare" 'BEGIN {printf "bench startup startup-vs-bare-window: ours=%d ms other=%d ms ratio=%.2f\n", o, b, o / b}'
range() { sort -n | awk 'NR == 1 {low = $1} {high = $1} END {printf "%d-%d ms", low, high}'; }
echo "(ours $(printf '%s\n' "${ours_times[@]}" | range), bare window $(printf '%s\n' "${bare_times[@]}" | range);" \
  "the restored article's page loaded: median $(printf '%s\n' "${article_times[@]}" | median) ms," \
  "$(printf '%s\n' "${article_times[@]}" | range))" >&2
awk -v o="$ours_peak" -v b="$((250 * 1024))" 'BEGIN {printf "bench startup startup-peak-memory: ours=%.1f MB other=%.1f MB ratio=%.2f\n", o / 1024, b / 1024, o / b}'
echo "(bare window peak: $((bare_peak / 1024)) MB)" >&2
