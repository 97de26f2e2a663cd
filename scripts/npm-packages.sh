#!/bin/sh
# Installs the pinned npm packages when node_modules does not match package-lock.json. Several
# build steps call it, possibly at once: the lock keeps them from installing over each other.
set -eu
cd "$(dirname "$0")/.."
exec flock package-lock.json sh -c '
  if [ ! -f node_modules/.gantrove-lock ] || ! cmp -s package-lock.json node_modules/.gantrove-lock; then
    npm ci --ignore-scripts --no-audit --no-fund
    cp package-lock.json node_modules/.gantrove-lock
  fi'
