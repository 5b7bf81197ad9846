#!/usr/bin/env bash
# The search index against a bare FTS5 table, on the generated store of the
# objectstore benchmark (300,000 articles, kept in the build folder). Run by bench/run.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --build "$BENCH_BUILD" --target objectstorebench searchbench >/dev/null
source bench/objectstore/ensure-store.sh
store="$(ensure_generated_store)"
"$BENCH_BUILD/bench/search/searchbench" --store "$store" "$@"
