#!/bin/sh
# Builds the front end into OUT_DIR: installs the pinned npm packages first when they are missing.
# usage: build_ui.sh SOURCE_DIR OUT_DIR
set -eu
cd "$1"
if [ ! -f node_modules/.gantrove-lock ] || ! cmp -s package-lock.json node_modules/.gantrove-lock; then
  npm ci --ignore-scripts --no-audit --no-fund
  cp package-lock.json node_modules/.gantrove-lock
fi
npm run --silent build -- --outDir "$2" --emptyOutDir --logLevel warn
