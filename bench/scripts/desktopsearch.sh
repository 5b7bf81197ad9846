#!/usr/bin/env bash
# The desktop search provider over a session bus of its own, on the index of the
# objectstore benchmark's generated store (300,000 articles). Run by bench/run.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --build "$BENCH_BUILD" --target objectstorebench desktopsearchbench tidewell-search-provider >/dev/null
source bench/objectstore/ensure-store.sh
store="$(ensure_generated_store)"
dbus-run-session -- "$BENCH_BUILD/bench/desktopsearch/desktopsearchbench" --store "$store" \
  --provider "$BENCH_BUILD/extensions/search/tidewell-search-provider" "$@"
