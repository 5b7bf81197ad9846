#!/usr/bin/env bash
# Importing an OPML list of 1,000 feeds served by a real nginx on a loopback port,
# until every feed is subscribed and its first download stored: Tidewell's import
# operation and download manager into a fresh store against Debian's newsboat
# importing the same list and reloading it with 25 threads into a fresh cache.
# Run by bench/run; FEEDS and ITEMS may be set in the environment.
set -euo pipefail
cd "$(dirname "$0")/../.."

feeds="${FEEDS:-1000}"
items="${ITEMS:-50}"

missing=()
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx-light)
command -v newsboat >/dev/null || missing+=(newsboat)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

cmake --build "$BENCH_BUILD" --target opmlimportbench refreshbench >/dev/null
bench="$BENCH_BUILD/bench/opmlimport/opmlimportbench"

work="$(mktemp -d /tmp/tidewell-opml-bench.XXXXXX)"
chmod 755 "$work"
stop_nginx() { "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -s stop 2>/dev/null || true; }
trap 'stop_nginx; rm -rf "$work"' EXIT

"$BENCH_BUILD/bench/refresh/refreshbench" generate "$work/www" "$feeds" "$items"
chmod -R a+rX "$work/www"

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

# One list for both programs: feeds without titles, so both read each feed's own.
python3 - "$work/list.opml" "$base" "$feeds" <<'PY'
import sys
path, base, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(path, "w", encoding="utf-8") as out:
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n<opml version="1.0"><head><title>bench</title></head><body>\n')
    out.write('<outline text="Bench">\n')
    for i in range(count):
        out.write(f'<outline type="rss" xmlUrl="{base}/feed{i:04d}.xml"/>\n')
    out.write('</outline></body></opml>\n')
PY

mkdir -p "$work/tidewell-home" "$work/newsboat-home"
run_tidewell() {
  env -i PATH="$PATH" HOME="$work/tidewell-home" XDG_DATA_HOME="$work/tidewell-home/data" \
    XDG_CONFIG_HOME="$work/tidewell-home/config" XDG_CACHE_HOME="$work/tidewell-home/cache" \
    XDG_DOCUMENTS_DIR="$work/tidewell-home/documents" TIDEWELL_SECRETS_BACKEND=memory \
    QT_QPA_PLATFORM=offscreen "$bench" "$work/list.opml"
}
printf 'reload-threads 25\n' > "$work/newsboat.conf"
run_newsboat() {
  : > "$work/urls"
  env -i PATH="$PATH" HOME="$work/newsboat-home" \
    newsboat -i "$work/list.opml" -u "$work/urls" -c "$work/newsboat.db" -C "$work/newsboat.conf" >/dev/null
  env -i PATH="$PATH" HOME="$work/newsboat-home" \
    newsboat -x reload -u "$work/urls" -c "$work/newsboat.db" -C "$work/newsboat.conf" >/dev/null
}

measure() {
  local out="$work/time.txt"
  /usr/bin/time -f '%e %U %S %M' -o "$out" "$@" >&2
  cat "$out"
}

export work bench
export -f run_tidewell run_newsboat
read -r t_wall t_user t_sys t_mem < <(measure bash -c run_tidewell)
read -r n_wall n_user n_sys n_mem < <(measure bash -c run_newsboat)

cpu() { python3 -c "print(f'{$1 + $2:.2f}')"; }
ratio() { python3 -c "print(f'{$1 / max($2, 0.001):.3f}')"; }
{
  echo "run            wall s  cpu s  peak MiB"
  printf 'tidewell      %7s %6s %9d\n' "$t_wall" "$(cpu "$t_user" "$t_sys")" $((t_mem / 1024))
  printf 'newsboat      %7s %6s %9d\n' "$n_wall" "$(cpu "$n_user" "$n_sys")" $((n_mem / 1024))
} >&2
echo "bench opml-import opml-import-vs-newsboat: ours=$t_wall s other=$n_wall s ratio=$(ratio "$t_wall" "$n_wall")"
