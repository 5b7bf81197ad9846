#!/usr/bin/env bash
# The object layer against the same queries written directly on the SQLite C API,
# on a generated store of 600 feeds in 30 folders with 300,000 articles (about
# 3.5 GB, kept in the build folder between runs). Run by bench/run.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --build "$BENCH_BUILD" --target objectstorebench >/dev/null
bench="$BENCH_BUILD/bench/objectstore/objectstorebench"
source bench/objectstore/ensure-store.sh
store="$(ensure_generated_store)"
"$bench" --store "$store" "$@"
