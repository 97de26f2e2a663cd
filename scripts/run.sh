#!/usr/bin/env bash
# Starts Gantrove; without a display it runs under a virtual X server.
set -euo pipefail
exe="$1"; shift || true
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running Gantrove under Xvfb (a virtual X server, nothing is shown on screen)."
  exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$exe" "$@"
fi
exec "$exe" "$@"
