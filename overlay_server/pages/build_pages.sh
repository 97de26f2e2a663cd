#!/bin/sh
# Builds the two OBS pages, each into one self-contained HTML text, and writes them as C++
# constants into HEADER. Installs the pinned npm packages first when they are missing.
# usage: build_pages.sh SOURCE_DIR OUT_DIR HEADER
set -eu
source_dir=$1 out_dir=$2 header=$3
cd "$source_dir"
"$source_dir/scripts/npm-packages.sh"
for page in overlay sound-output; do
  GANTROVE_PAGE=$page npx --no-install vite build -c vite.pages.config.ts --logLevel warn \
    --outDir "$out_dir/$page" --emptyOutDir
done
python3 "$source_dir/overlay_server/pages/embed_pages.py" "$header" \
  kOverlayPageText="$out_dir/overlay/overlay.html" \
  kSoundOutputPageText="$out_dir/sound-output/sound-output.html"
