#!/usr/bin/env bash
# Desktop host start-up: time from process start to the start page's first script call and to the
# first view drawn, the resident memory of the process and its web processes when idle, and the
# size of the front end's main script (raw and as embedded, Brotli). Prints figures; never fails.
set -uo pipefail
build="${1:-build}"
probe="$build/bench/bin/desktop_startup_probe"
runs="${RUNS:-7}"

# The main script is the one the start page loads.
dist="$build/config/dist"
main_script=$(grep -o 'src="/assets/index-[^"]*\.js"' "$dist/index.html" 2>/dev/null | head -n 1 | sed 's/^src="//; s/"$//')
if [ -n "$main_script" ] && [ -f "$dist$main_script" ]; then
  raw=$(wc -c < "$dist$main_script")
  compressed=$(brotli -c -q 11 "$dist$main_script" | wc -c)
  echo "front end main script $main_script: $raw bytes raw, $compressed bytes Brotli (quality 11, as embedded)"
fi

if [ ! -x "$probe" ]; then
  echo "desktop start-up: $probe not built; skipped"
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/data" "$tmp/cache" "$tmp/config" "$tmp/run"
chmod 700 "$tmp/run"
XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_CONFIG_HOME="$tmp/config" \
XDG_RUNTIME_DIR="$tmp/run" \
  timeout 600 xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  "$probe" --runs "$runs" 2> "$tmp/stderr" || {
    echo "desktop start-up: the probe did not finish; skipped"
    tail -n 5 "$tmp/stderr"
  }
exit 0
