#!/usr/bin/env bash
# Fuzzes the formatter for a given time: builds the libFuzzer target with
# clang, seeds a working corpus from fuzz/seeds, fuzz/regressions and
# examples/, and runs it on a few cores. Findings land in $build/artifacts.
#
#   tools/fuzz-long.sh [seconds] [jobs]     (defaults: 1800 seconds, 4 jobs)
#
# ONDREL_FUZZ_BUILD names the build directory (default build/fuzz).
# Extra libFuzzer flags can follow in ONDREL_FUZZ_FLAGS, e.g. -runs=100000.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-1800}
jobs=${2:-4}
build=${ONDREL_FUZZ_BUILD:-build/fuzz}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzzing skipped: clang++ is not installed (bash tools/deps.sh installs it)"
  exit 0
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DONDREL_FUZZ=ON -DONDREL_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_format -j "$jobs" >/dev/null

corpus="$build/corpus"
artifacts="$build/artifacts"
mkdir -p "$corpus" "$artifacts"
# The working corpus grows; the saved inputs stay read-only after it.
seeds=(fuzz/seeds fuzz/regressions)
if [ -d examples ] && [ -n "$(ls -A examples 2>/dev/null)" ]; then seeds+=(examples); fi

flags=(-max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
       -artifact_prefix="$artifacts/")
if [ "$jobs" -gt 1 ]; then
  flags+=(-fork="$jobs" -ignore_crashes=0)
fi
# shellcheck disable=SC2086
"$build/fuzz/fuzz_format" "${flags[@]}" -max_total_time="$seconds" ${ONDREL_FUZZ_FLAGS:-} \
  "$corpus" "${seeds[@]}"
