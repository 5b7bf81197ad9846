#!/usr/bin/env bash
# The article list and the sidebar on a copy of the objectstore benchmark's
# generated store: opening "Unread Items" and paging through it, the sidebar's
# counters, against the direct queries and a plain list view; then, in a process
# of its own, the peak memory of opening many lists. Run by bench/run.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --build "$BENCH_BUILD" --target objectstorebench listbench >/dev/null
source bench/objectstore/ensure-store.sh
store="$(ensure_generated_store)"

work="$(mktemp -d /tmp/tidewell-list-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data/quorvik.Tidewell"
cp "$store" "$work/data/quorvik.Tidewell/Tidewell.sqlite"
run() {
  env -i PATH="$PATH" HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
    XDG_CACHE_HOME="$work/cache" XDG_DOCUMENTS_DIR="$work/documents" TIDEWELL_SECRETS_BACKEND=memory \
    QT_QPA_PLATFORM=offscreen "$BENCH_BUILD/bench/list/listbench" "$@"
}
run
run --memory
