#!/usr/bin/env bash
# Prepares the webcast decode benchmark: installs the pinned protobufjs side (scripts disabled) when it
# is missing. scripts/bench.sh then runs build/bench/webcast_decode, which runs both sides.
set -euo pipefail
cd "$(dirname "$0")/webcast-js"
if [ ! -d node_modules/protobufjs ]; then
  npm ci --ignore-scripts --no-audit --no-fund >/dev/null
fi
echo "protobufjs ready for build/bench/webcast_decode"
