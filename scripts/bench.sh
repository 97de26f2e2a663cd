#!/usr/bin/env bash
# Runs every benchmark in bench/; figures are printed, never judged.
set -uo pipefail
build="${1:-build}"
for b in bench/*.sh; do
  [ -e "$b" ] || continue
  echo "== $b"; bash "$b" "$build"
done
for b in "$build"/bench/*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  echo "== $b"; "$b"
done
