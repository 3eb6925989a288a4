#!/usr/bin/env bash
# A short fuzzing run for the test command: the libFuzzer target over the
# saved inputs, then a fixed number of new inputs. Skips where clang is
# missing; a finding fails the run and is saved under $build/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ONDREL_FUZZ_BUILD:-build/fuzz}
runs=${ONDREL_FUZZ_RUNS:-100000}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzzing skipped: clang++ is not installed (bash tools/deps.sh installs it)"
  exit 0
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DONDREL_FUZZ=ON -DONDREL_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_format -j "${ONDREL_JOBS:-$(nproc 2>/dev/null || echo 2)}" >/dev/null

# A fresh scratch corpus each time, so the run does the same work each time.
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
mkdir -p "$build/artifacts"
seeds=(fuzz/seeds fuzz/regressions)
if [ -d examples ] && [ -n "$(ls -A examples 2>/dev/null)" ]; then seeds+=(examples); fi

# -seed fixes the mutations, so a failure here repeats; the time cap only
# guards a slow machine.
"$build/fuzz/fuzz_format" -runs="$runs" -seed=1 -max_len=4096 -timeout=10 \
  -rss_limit_mb=2048 -max_total_time=120 -print_final_stats=1 \
  -artifact_prefix="$build/artifacts/" "$corpus" "${seeds[@]}" 2>"$build/fuzz-short.log" || {
  tail -n 60 "$build/fuzz-short.log"
  echo "fuzzing FAILED: see $build/fuzz-short.log and $build/artifacts"
  exit 1
}
grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/fuzz-short.log" | tail -n 2
echo "fuzzing passed"
