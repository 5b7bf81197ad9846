#!/usr/bin/env bash
# The article view: 200 stored articles shown one after another in the pane
# against the same pages loaded from files in a bare web view, and reader
# extraction of 20 saved pages served on loopback against plain loads of the
# same pages. Run by bench/run; ARTICLES and PAGES may be set.
set -euo pipefail
cd "$(dirname "$0")/../.."

articles="${ARTICLES:-200}"
pages="${PAGES:-20}"
cmake --build "$BENCH_BUILD" --target articlebench >/dev/null
bench="$BENCH_BUILD/bench/article/articlebench"

work="$(mktemp -d /tmp/tidewell-article-bench.XXXXXX)"
server_pid=""
xvfb_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT

# Saved pages: a site's usual chrome around an article of some length.
mkdir -p "$work/www"
python3 - "$work/www" "$pages" <<'PY'
import sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    paragraphs = "".join(
        f"<p>Page {i}, paragraph {p}: the harbour wakes before the town does; boats come in at dawn and the "
        f"fishermen unload their catch onto the stone quay while the gulls wait on the posts of the pier.</p>"
        for p in range(30))
    html = (f"<!DOCTYPE html><html><head><title>Page {i}</title><link rel=stylesheet href=/style.css>"
            f"<script src=/app.js></script></head><body><nav><a href=/>Home</a> <a href=/news>News</a></nav>"
            f"<main><article><h1>Harbour story {i}</h1>{paragraphs}</article></main>"
            f"<aside>Related</aside><footer>Contact</footer></body></html>")
    open(f"{folder}/page{i}.html", "w").write(html)
PY
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/www" >/dev/null 2>&1 &
server_pid=$!
python3 - "$port" <<'PY'
import sys, time, urllib.request
for _ in range(100):
    try:
        urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/page0.html"); break
    except Exception:
        time.sleep(0.1)
PY

if [ -z "${DISPLAY:-}" ]; then
  display=":$((100 + RANDOM % 800))"
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY="$display"
  sleep 1
fi
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(QTWEBENGINE_DISABLE_SANDBOX=1)
mkdir -p "$work/home"
run() {
  env -i PATH="$PATH" DISPLAY="$DISPLAY" HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
    XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache" XDG_RUNTIME_DIR="$work/home" \
    TIDEWELL_SECRETS_BACKEND=memory QT_QPA_PLATFORM=xcb QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu \
    "${sandbox[@]}" "$bench" "$@" 2>/dev/null
}
run open-articles "$articles"
run extract "http://127.0.0.1:$port" "$pages"
