#!/bin/sh
# Runs a command under a private X server and D-Bus session, with its own XDG directories.
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -p "$tmp/data" "$tmp/cache" "$tmp/config" "$tmp/run" "$tmp/downloads"
chmod 700 "$tmp/run"
# Downloads land here, never in the real home directory.
printf 'XDG_DOWNLOAD_DIR="%s"\n' "$tmp/downloads" > "$tmp/config/user-dirs.dirs"
export XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_CONFIG_HOME="$tmp/config"
export XDG_RUNTIME_DIR="$tmp/run"
# WebKit paints and composites with the CPU: Xvfb leaves it Mesa's software OpenGL, whose driver
# has crashed web processes (a general protection fault in swrast_dri.so, in WebKit's GPU painting
# and compositor threads) on a loaded machine.
export WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$@"
