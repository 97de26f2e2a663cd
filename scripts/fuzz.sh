#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer and sanitizers, and runs each for a bounded time
# (FUZZ_SECONDS, 120 by default) on its corpus in build-fuzz/corpus/, seeded at build time.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-120}"
scripts/install-deps.sh scripts/apt/fuzz/clang.txt
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DGANTROVE_FUZZ=ON >/dev/null
cmake --build build-fuzz --target fuzz_targets
for t in build-fuzz/fuzz/*; do
  [ -x "$t" ] && [ -f "$t" ] || continue
  name=$(basename "$t")
  mkdir -p "build-fuzz/corpus/$name"
  echo "== $name for ${seconds}s"
  "$t" -max_total_time="$seconds" -print_final_stats=1 "build-fuzz/corpus/$name"
done
