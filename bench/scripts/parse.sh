#!/usr/bin/env bash
# The feed parsers against a bare libxml2 SAX pass (the floor) and against
# Debian's python3-feedparser, on the same generated feeds. Run by bench/run.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! /usr/bin/python3 -c 'import feedparser' 2>/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends python3-feedparser >/dev/null
fi

cmake --build "$BENCH_BUILD" --target parsebench >/dev/null
"$BENCH_BUILD/bench/parse/parsebench" --feedparser bench/parse/feedparser_timing.py --python /usr/bin/python3 "$@"
