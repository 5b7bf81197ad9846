#!/usr/bin/env bash
# Importing an OPML list of 1,000 feeds served by a real nginx on a loopback port,
# until every feed is subscribed and its first download stored: Tidewell's import
# operation and download manager into a fresh store against Debian's newsboat
# importing the same list and reloading it with 25 threads into a fresh cache.
# Run by bench/run; FEEDS and ITEMS may be set in the environment.
set -euo pipefail
cd "$(dirname "$0")/../.."

feeds="${FEEDS:-1000}"
items="${ITEMS:-50}"

source bench/refresh/feed-server.sh
ensure_feed_bench_tools

cmake --build "$BENCH_BUILD" --target opmlimportbench refreshbench >/dev/null
bench="$BENCH_BUILD/bench/opmlimport/opmlimportbench"

work="$(mktemp -d /tmp/tidewell-opml-bench.XXXXXX)"
chmod 755 "$work"
trap 'stop_feed_server "$work"; rm -rf "$work"' EXIT
start_feed_server "$work" "$feeds" "$items"

# One list for both programs: feeds without titles, so both read each feed's own.
python3 - "$work/list.opml" "$base" "$feeds" <<'PY'
import sys
path, base, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(path, "w", encoding="utf-8") as out:
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n<opml version="1.0"><head><title>bench</title></head><body>\n')
    out.write('<outline text="Bench">\n')
    for i in range(count):
        out.write(f'<outline type="rss" xmlUrl="{base}/feed{i:04d}.xml"/>\n')
    out.write('</outline></body></opml>\n')
PY

mkdir -p "$work/tidewell-home" "$work/newsboat-home"
run_tidewell() {
  env -i PATH="$PATH" HOME="$work/tidewell-home" XDG_DATA_HOME="$work/tidewell-home/data" \
    XDG_CONFIG_HOME="$work/tidewell-home/config" XDG_CACHE_HOME="$work/tidewell-home/cache" \
    XDG_DOCUMENTS_DIR="$work/tidewell-home/documents" TIDEWELL_SECRETS_BACKEND=memory \
    QT_QPA_PLATFORM=offscreen "$bench" "$work/list.opml"
}
printf 'reload-threads 25\n' > "$work/newsboat.conf"
run_newsboat() {
  : > "$work/urls"
  env -i PATH="$PATH" HOME="$work/newsboat-home" \
    newsboat -i "$work/list.opml" -u "$work/urls" -c "$work/newsboat.db" -C "$work/newsboat.conf" >/dev/null
  env -i PATH="$PATH" HOME="$work/newsboat-home" \
    newsboat -x reload -u "$work/urls" -c "$work/newsboat.db" -C "$work/newsboat.conf" >/dev/null
}

export work bench
export -f run_tidewell run_newsboat
read -r t_wall t_user t_sys t_mem < <(measure bash -c run_tidewell)
read -r n_wall n_user n_sys n_mem < <(measure bash -c run_newsboat)

{
  echo "run            wall s  cpu s  peak MiB"
  printf 'tidewell      %7s %6s %9d\n' "$t_wall" "$(cpu "$t_user" "$t_sys")" $((t_mem / 1024))
  printf 'newsboat      %7s %6s %9d\n' "$n_wall" "$(cpu "$n_user" "$n_sys")" $((n_mem / 1024))
} >&2
echo "bench opml-import opml-import-vs-newsboat: ours=$t_wall s other=$n_wall s ratio=$(ratio "$t_wall" "$n_wall")"
