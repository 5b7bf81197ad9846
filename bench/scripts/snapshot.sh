#!/usr/bin/env bash
# The snapshot upload (copy, zip, save into the cloud container) and the snapshot
# restore into a fresh machine (fetch, unpack, verify, replace, reopen), against
# VACUUM INTO plus zipping with libzip, and unzipping with libzip plus opening the
# database. On a copy of the objectstore benchmark's generated store (or, with
# SNAPSHOT_BENCH_EVERY=N, a store with every N-th of its articles, where the disk
# is short); the copy is made for the run and deleted after it. Run by bench/run.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --build "$BENCH_BUILD" --target snapshotbench objectstorebench >/dev/null
source bench/objectstore/ensure-store.sh
source_store="$(ensure_generated_store)"
work="$(mktemp -d "$BENCH_BUILD/snapshot-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/a" "$work/home"
every="${SNAPSHOT_BENCH_EVERY:-1}"
if [ "$every" = 1 ]; then
  cp "$source_store" "$work/a/Tidewell.sqlite"
else
  "$BENCH_BUILD/bench/snapshot/snapshotbench" --subset "$source_store" "$work/a/Tidewell.sqlite" "$every"
fi
env -i PATH="$PATH" HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
  XDG_CACHE_HOME="$work/home/cache" XDG_DOCUMENTS_DIR="$work/home/documents" TMPDIR="$work/tmp" \
  TIDEWELL_SECRETS_BACKEND=memory QT_QPA_PLATFORM=offscreen \
  bash -c 'mkdir -p "$TMPDIR" && exec "$0" "$1"' "$BENCH_BUILD/bench/snapshot/snapshotbench" "$work"
