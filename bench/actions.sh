#!/usr/bin/env bash
# Actions in the real window at 1,000 follows a second, and global shortcuts pressed through XTest
# (bench/actions/). Prints figures; never fails. BENCH_SECONDS (60) shortens the follow phases,
# BENCH_PRESSES (200) the shortcut rounds.
set -uo pipefail
build="${1:-build}"
app="$build/app/gantrove_automation"
keys="$build/app/key_client"
if [ ! -x "$app" ] || [ ! -x "$keys" ] || [ ! -x /usr/bin/WebKitWebDriver ]; then
  echo "actions: $app, $keys or WebKitWebDriver missing; skipped"
  exit 0
fi
GANTROVE_AUTOMATION_BIN="$(realpath "$app")" GANTROVE_KEY_CLIENT_BIN="$(realpath "$keys")" timeout 1800 \
  desktop/tests/host/with_display.sh \
  node_modules/.bin/vitest run --config bench/actions/vitest.config.ts --silent=false 2>&1 \
  | grep -v -e '^ *$' -e 'RUN ' -e 'Duration' -e 'Start at' || echo "actions: the run did not finish"
exit 0
