#!/bin/sh
# Builds the front end into OUT_DIR: installs the pinned npm packages first when they are missing.
# usage: build_ui.sh SOURCE_DIR OUT_DIR
set -eu
cd "$1"
scripts/npm-packages.sh
npm run --silent build -- --outDir "$2" --emptyOutDir --logLevel warn
