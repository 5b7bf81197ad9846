#!/usr/bin/env bash
# A whole refresh of 1,000 generated feeds (50 articles of a few KB of HTML each),
# served with entity tags and Last-Modified by a real nginx on a loopback port:
# Tidewell's download manager into a fresh store against Debian's newsboat with 25
# reload threads into a fresh cache, then both again when every feed answers 304.
# Also weighs the store the first refresh leaves after its quit against the feed
# documents. Run by bench/run; FEEDS and ITEMS may be set in the environment.
set -euo pipefail
cd "$(dirname "$0")/../.."

feeds="${FEEDS:-1000}"
items="${ITEMS:-50}"

source bench/refresh/feed-server.sh
ensure_feed_bench_tools

cmake --build "$BENCH_BUILD" --target refreshbench >/dev/null
bench="$BENCH_BUILD/bench/refresh/refreshbench"

work="$(mktemp -d /tmp/tidewell-refresh-bench.XXXXXX)"
chmod 755 "$work"
trap 'stop_feed_server "$work"; rm -rf "$work"' EXIT
start_feed_server "$work" "$feeds" "$items"

# Each run in a home of its own, so neither program reads or writes the user's.
mkdir -p "$work/tidewell-home" "$work/newsboat-home"
run_tidewell() {
  env -i PATH="$PATH" HOME="$work/tidewell-home" XDG_DATA_HOME="$work/tidewell-home/data" \
    XDG_CONFIG_HOME="$work/tidewell-home/config" XDG_CACHE_HOME="$work/tidewell-home/cache" \
    XDG_DOCUMENTS_DIR="$work/tidewell-home/documents" TIDEWELL_SECRETS_BACKEND=memory \
    QT_QPA_PLATFORM=offscreen "$bench" refresh "$base" "$feeds"
}
for i in $(seq 0 $((feeds - 1))); do printf '%s/feed%04d.xml\n' "$base" "$i"; done > "$work/urls"
printf 'reload-threads 25\n' > "$work/newsboat.conf"
run_newsboat() {
  env -i PATH="$PATH" HOME="$work/newsboat-home" \
    newsboat -x reload -u "$work/urls" -c "$work/newsboat.db" -C "$work/newsboat.conf" >/dev/null
}

export work bench base feeds
export -f run_tidewell run_newsboat
read -r t1_wall t1_user t1_sys t1_mem < <(measure bash -c run_tidewell)
# What the first refresh left on disk after its quit (the store with any log and
# shared-memory file) against the feed documents it was made from.
bytes_of() { python3 -c 'import os, sys; print(sum(os.path.getsize(p) for p in sys.argv[1:]))' "$@"; }
store_bytes="$(bytes_of "$work"/tidewell-home/data/quorvik.Tidewell/Tidewell.sqlite*)"
feed_bytes="$(bytes_of "$work"/www/*.xml)"
read -r n1_wall n1_user n1_sys n1_mem < <(measure bash -c run_newsboat)
read -r t2_wall t2_user t2_sys t2_mem < <(measure bash -c run_tidewell)
read -r n2_wall n2_user n2_sys n2_mem < <(measure bash -c run_newsboat)

{
  echo "run                 wall s  cpu s  peak MiB"
  printf 'tidewell first     %7s %6s %9d\n' "$t1_wall" "$(cpu "$t1_user" "$t1_sys")" $((t1_mem / 1024))
  printf 'newsboat first     %7s %6s %9d\n' "$n1_wall" "$(cpu "$n1_user" "$n1_sys")" $((n1_mem / 1024))
  printf 'tidewell second    %7s %6s %9d\n' "$t2_wall" "$(cpu "$t2_user" "$t2_sys")" $((t2_mem / 1024))
  printf 'newsboat second    %7s %6s %9d\n' "$n2_wall" "$(cpu "$n2_user" "$n2_sys")" $((n2_mem / 1024))
} >&2
echo "bench refresh first-refresh-vs-newsboat: ours=$t1_wall s other=$n1_wall s ratio=$(ratio "$t1_wall" "$n1_wall")"
echo "bench refresh second-refresh-vs-first: ours=$t2_wall s other=$t1_wall s ratio=$(ratio "$t2_wall" "$t1_wall")"
mib() { python3 -c "print(f'{$1 / 1024:.1f}')"; }
megabytes() { python3 -c "print(f'{$1 / 1e6:.1f}')"; }
echo "bench refresh store-bytes-vs-feed-bytes: ours=$(megabytes "$store_bytes") MB other=$(megabytes "$feed_bytes") MB ratio=$(ratio "$store_bytes" "$feed_bytes")"
echo "bench refresh first-refresh-peak-memory-vs-newsboat: ours=$(mib "$t1_mem") MiB other=$(mib "$n1_mem") MiB ratio=$(ratio "$t1_mem" "$n1_mem")"
