#!/usr/bin/env bash
# The object layer against the same queries written directly on the SQLite C API,
# on a generated store of 600 feeds in 30 folders with 300,000 articles (about
# 3.5 GB, kept in the build folder between runs). Run by bench/run.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --build "$BENCH_BUILD" --target objectstorebench >/dev/null
bench="$BENCH_BUILD/bench/objectstore/objectstorebench"
store_folder="$BENCH_BUILD/bench/objectstore/store"
store="$store_folder/Tidewell.sqlite"
marker="$store_folder/generated-by-$(sha1sum bench/objectstore/StoreGenerator.cpp store/TidewellDataModel.cpp | sha1sum | cut -c1-12)"
if [ ! -f "$marker" ]; then
  rm -rf "$store_folder"
  mkdir -p "$store_folder"
  echo "generating the store (once)..." >&2
  "$bench" --generate "$store"
  touch "$marker"
fi
"$bench" --store "$store" "$@"
