#!/usr/bin/env bash
# Two machines in one process, each with a store of its own, on one cloud container:
# A's first sync to a fresh B, and 10,000 read marks from A to B, against writing and
# reading the same records with the cloud database's own calls in batches of 400.
# Reports the peak memory after each measure. Run by bench/run.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --build "$BENCH_BUILD" --target syncbench >/dev/null
work="$(mktemp -d /tmp/tidewell-sync-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
env -i PATH="$PATH" HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  XDG_CACHE_HOME="$work/cache" XDG_DOCUMENTS_DIR="$work/documents" TIDEWELL_SECRETS_BACKEND=memory \
  QT_QPA_PLATFORM=offscreen "$BENCH_BUILD/bench/sync/syncbench" "$work"
