#!/usr/bin/env bash
# The sync benchmark's two machines on a PostgreSQL server (a throw-away one on
# loopback, see scripts/pg-test-cluster): A's first sync to a fresh B, and 10,000
# read marks from A to B, against writing and reading the same records with libpq
# alone in batches of 400. Reports the peak memory after each measure. Run by bench/run.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --build "$BENCH_BUILD" --target syncbench >/dev/null
work="$(mktemp -d /tmp/tidewell-clouddb-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
# The server's address reaches the benchmark through the variables the cluster script sets.
bash scripts/pg-test-cluster bash -c 'exec env -i PATH="$PATH" HOME="$1" XDG_DATA_HOME="$1/data" \
  XDG_CONFIG_HOME="$1/config" XDG_CACHE_HOME="$1/cache" XDG_DOCUMENTS_DIR="$1/documents" \
  TIDEWELL_SECRETS_BACKEND=memory QT_QPA_PLATFORM=offscreen \
  TIDEWELL_TEST_PG_HOST="$TIDEWELL_TEST_PG_HOST" TIDEWELL_TEST_PG_PORT="$TIDEWELL_TEST_PG_PORT" \
  TIDEWELL_TEST_PG_USER="$TIDEWELL_TEST_PG_USER" TIDEWELL_TEST_PG_PASSWORD="$TIDEWELL_TEST_PG_PASSWORD" \
  TIDEWELL_TEST_PG_DATABASE="$TIDEWELL_TEST_PG_DATABASE" "$0" "$1" --server' \
  "$BENCH_BUILD/bench/sync/syncbench" "$work"
