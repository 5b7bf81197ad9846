#!/usr/bin/env bash
# Local changes through the front door against the same changes written directly on
# the SQLite C API (mark every unread article read, delete a feed of 5,000 articles,
# move a feed and renumber both folders), on a copy of the objectstore benchmark's
# generated store, which is made once and kept in the build folder. Also reports the
# longest gap between main-queue ticks during the changes and the peak memory.
# Run by bench/run.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --build "$BENCH_BUILD" --target objectstorebench mutationsbench >/dev/null
source bench/objectstore/ensure-store.sh
store="$(ensure_generated_store)"

# The changes are made on a copy, in a home of its own.
work="$(mktemp -d /tmp/tidewell-mutations-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data/quorvik.Tidewell"
cp "$store" "$work/data/quorvik.Tidewell/Tidewell.sqlite"
env -i PATH="$PATH" HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  XDG_CACHE_HOME="$work/cache" XDG_DOCUMENTS_DIR="$work/documents" TIDEWELL_SECRETS_BACKEND=memory \
  QT_QPA_PLATFORM=offscreen "$BENCH_BUILD/bench/mutations/mutationsbench"
