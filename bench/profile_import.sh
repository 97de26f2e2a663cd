#!/usr/bin/env bash
# Profile files in the real window (JavaScriptCore): reading and previewing a 2,000,000-byte file
# of 20 profiles, and applying it, as medians of runs and as ratios to JSON.parse of the same text
# in the same page. Prints figures; never fails.
set -uo pipefail
build="${1:-build}"
bin="$build/app/gantrove_automation"
if [ ! -x "$bin" ]; then
  echo "profile import: $bin not built; skipped"
  exit 0
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
GANTROVE_AUTOMATION_BIN="$(realpath "$bin")" RUNS="${RUNS:-5}" timeout 900 \
  desktop/tests/host/with_display.sh node_modules/.bin/vitest run --config bench/profile-import/vitest.config.ts \
  > "$log" 2>&1
grep -oE 'profile import, .*' "$log" || {
  echo "profile import: the benchmark did not finish; skipped"
  tail -n 20 "$log"
}
exit 0
