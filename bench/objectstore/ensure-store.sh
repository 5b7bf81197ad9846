#!/usr/bin/env bash
# Makes the generated store of a heavy user once (about 3.5 GB, kept in the build
# folder until the generator or the schema changes) and prints its path. Sourced by
# the benchmarks that run on it; needs BENCH_BUILD and objectstorebench built.
ensure_generated_store() {
  local store_folder="$BENCH_BUILD/bench/objectstore/store"
  local store="$store_folder/Tidewell.sqlite"
  local marker
  marker="$store_folder/generated-by-$(sha1sum bench/objectstore/StoreGenerator.cpp store/TidewellDataModel.cpp | sha1sum | cut -c1-12)"
  if [ ! -f "$marker" ]; then
    rm -rf "$store_folder"
    mkdir -p "$store_folder"
    echo "generating the store (once)..." >&2
    "$BENCH_BUILD/bench/objectstore/objectstorebench" --generate "$store" >&2
    touch "$marker"
  fi
  echo "$store"
}
