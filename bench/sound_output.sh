#!/usr/bin/env bash
# How long OBS's sound-output page takes to start a sound after the window (bench/sound_output/):
# a stored id against first uploads of 1, 25 and 50 MiB WAVs. Prints figures; never fails.
# Runs in a network namespace with only loopback, as the sounds window test does. BENCH_RUNS (5)
# sets the plays of the stored id.
set -uo pipefail
build="${1:-build}"
app="$build/app/gantrove_automation"
if [ ! -x "$app" ] || [ ! -x /usr/bin/WebKitWebDriver ]; then
  echo "Sound output: $app or WebKitWebDriver missing; skipped"
  exit 0
fi
GANTROVE_AUTOMATION_BIN="$(realpath "$app")" timeout 1200 \
  unshare --user --map-root-user --net --pid --fork --kill-child -- ui/sounds/tests/window/offline.sh \
  desktop/tests/host/with_display.sh \
  node_modules/.bin/vitest run --config bench/sound_output/vitest.config.ts --silent=false 2>&1 \
  | grep -v -e '^ *$' -e 'RUN ' -e 'Duration' -e 'Start at' -e 'dbus-daemon' -e 'SpiRegistry' \
  || echo "Sound output: the run did not finish"
exit 0
