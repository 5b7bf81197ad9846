#!/usr/bin/env bash
# Importing OPML lists of 10,000 and 100,000 feeds into a fresh store, the import
# alone (each new feed fetched once and its first download merged, no refresh
# after): a cost that grows with the list faster than the list shows as the large
# list taking more than ten times the small one. The feeds are a few generated
# documents served by nginx on a loopback port, each listed under many addresses.
# Run by bench/run; SIZES and ITEMS may be set in the environment.
set -euo pipefail
cd "$(dirname "$0")/../.."

sizes="${SIZES:-10000 100000}"
items="${ITEMS:-10}"
documents=20

source bench/refresh/feed-server.sh
ensure_feed_bench_tools

cmake --build "$BENCH_BUILD" --target opmlimportbench refreshbench >/dev/null
bench="$BENCH_BUILD/bench/opmlimport/opmlimportbench"

work="$(mktemp -d /tmp/tidewell-opml-scale.XXXXXX)"
chmod 755 "$work"
trap 'stop_feed_server "$work"; rm -rf "$work"' EXIT
start_feed_server "$work" "$documents" "$items"

declare -A seconds
for size in $sizes; do
  python3 - "$work/list-$size.opml" "$base" "$size" "$documents" <<'PY'
import sys
path, base, count, documents = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
with open(path, "w", encoding="utf-8") as out:
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n<opml version="1.0"><head><title>bench</title></head><body>\n')
    out.write('<outline text="Bench">\n')
    for i in range(count):
        out.write(f'<outline type="rss" text="Feed {i}" title="Feed {i}" '
                  f'xmlUrl="{base}/feed{i % documents:04d}.xml?n={i}"/>\n')
    out.write('</outline></body></opml>\n')
PY
  home="$work/home-$size"
  mkdir -p "$home"
  line="$(env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" XDG_DOCUMENTS_DIR="$home/documents" TIDEWELL_SECRETS_BACKEND=memory \
    QT_QPA_PLATFORM=offscreen "$bench" --import-only "$work/list-$size.opml")"
  echo "$size outlines: $line" >&2
  seconds[$size]="$(sed -E 's/.* in ([0-9.]+) s.*/\1/' <<<"$line")"
done

if [ -n "${seconds[10000]:-}" ] && [ -n "${seconds[100000]:-}" ]; then
  tenfold="$(python3 -c "print(f'{10 * ${seconds[10000]}:.3f}')")"
  echo "bench opml-import-scale import-100k-vs-10x-10k: ours=${seconds[100000]} s other=$tenfold s ratio=$(ratio "${seconds[100000]}" "$tenfold")"
fi
