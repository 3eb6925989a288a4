#!/usr/bin/env bash
# Builds and runs every test: the optimised build, the sanitizer build, and
# the Windows build under Wine where the cross compiler and Wine are here.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

# The Windows build under Wine, and a short fuzzing run, where present.
for extra in tools/test-windows.sh tools/fuzz-short.sh; do
  if [ -f "$extra" ]; then bash "$extra"; fi
done
