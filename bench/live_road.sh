#!/usr/bin/env bash
# The LIVE road in the real window at 1,000 events a second (bench/live_road/). Prints figures;
# never fails. BENCH_SECONDS (60) and BENCH_BASELINE_SECONDS (20) shorten a trial run.
set -uo pipefail
build="${1:-build}"
app="$build/app/gantrove_automation"
if [ ! -x "$app" ] || [ ! -x /usr/bin/WebKitWebDriver ]; then
  echo "LIVE road: $app or WebKitWebDriver missing; skipped"
  exit 0
fi
GANTROVE_AUTOMATION_BIN="$(realpath "$app")" timeout 1200 desktop/tests/host/with_display.sh \
  node_modules/.bin/vitest run --config bench/live_road/vitest.config.ts --silent=false 2>&1 \
  | grep -v -e '^ *$' -e 'RUN ' -e 'Duration' -e 'Start at' || echo "LIVE road: the run did not finish"
exit 0
