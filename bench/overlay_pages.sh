#!/usr/bin/env bash
# The OBS pages in Debian's Chromium: publish to drawn and the pages' sizes (bench/overlay_pages/).
# Prints figures; never fails.
set -uo pipefail
build="${1:-build}"
server="$build/app/overlay_pages_server"
if [ ! -x "$server" ] || [ ! -x /usr/bin/chromium ]; then
  echo "OBS pages: $server or chromium missing; skipped"
  exit 0
fi
GANTROVE_PAGES_SERVER="$(realpath "$server")" timeout 900 \
  node_modules/.bin/vitest run --config bench/overlay_pages/vitest.config.ts --silent=false 2>&1 \
  | grep -v -e '^ *$' -e 'RUN ' -e 'Duration' -e 'Start at' || echo "OBS pages: the run did not finish"
exit 0
