#!/usr/bin/env bash
# The games in the real window: a LIVE event in a game window with 10,000 stored options, and one
# name-spinner draw of 500 players, as medians and as ratios to JSON.parse of the stored text in
# the same page. Prints figures; never fails.
set -uo pipefail
build="${1:-build}"
bin="$build/app/gantrove_automation"
if [ ! -x "$bin" ]; then
  echo "games: $bin not built; skipped"
  exit 0
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
GANTROVE_AUTOMATION_BIN="$(realpath "$bin")" RUNS="${RUNS:-25}" timeout 900 \
  desktop/tests/host/with_display.sh node_modules/.bin/vitest run --config bench/games/vitest.config.ts \
  > "$log" 2>&1
grep -oE 'games, JavaScriptCore.*' "$log" || {
  echo "games: the benchmark did not finish; skipped"
  tail -n 20 "$log"
}
exit 0
