#!/usr/bin/env bash
# What the refresh and OPML-import benchmarks share: Debian's nginx and newsboat,
# generated feeds served by nginx on a loopback port, and timing one run.
# Sourced by those benchmarks; needs BENCH_BUILD.

# Installs nginx and newsboat when missing.
ensure_feed_bench_tools() {
  local missing=()
  command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx-light)
  command -v newsboat >/dev/null || missing+=(newsboat)
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"
}

# start_feed_server WORK FEEDS ITEMS: generates the feeds into WORK/www, serves them
# with entity tags from WORK/nginx and sets `base` to the server's address. The
# caller's exit trap calls stop_feed_server.
start_feed_server() {
  local work="$1" feeds="$2" items="$3"
  "$BENCH_BUILD/bench/refresh/refreshbench" generate "$work/www" "$feeds" "$items"
  chmod -R a+rX "$work/www"
  local port
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  mkdir -p "$work/nginx/logs"
  cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 4;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000;
  types { application/rss+xml xml; }
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    etag on;
  }
}
CONF
  "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf"
  base="http://127.0.0.1:$port"
  python3 -c "import urllib.request; urllib.request.urlopen('$base/feed0000.xml')"
}

stop_feed_server() {
  local work="$1"
  "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -s stop 2>/dev/null || true
}

# wall s, user s, system s, peak KiB of one run
measure() {
  local out="$work/time.txt"
  /usr/bin/time -f '%e %U %S %M' -o "$out" "$@" >&2
  cat "$out"
}

cpu() { python3 -c "print(f'{$1 + $2:.2f}')"; }
ratio() { python3 -c "print(f'{$1 / max($2, 0.001):.3f}')"; }
