#!/usr/bin/env bash
# Builds and runs every test, part by part: the optimised build, the
# sanitizer build, the DOS layer, the Windows build under Wine and a short
# fuzzing run. It first installs what the machine lacks (tools/deps.sh).
# Every part runs even when one before it failed; the end lists each part
# as passed, failed or skipped (with the reason), and the status is 1 when
# one failed. ONDREL_JOBS sets the parallel jobs (default: the cores).
set -uo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh || exit 1
export ONDREL_JOBS=${ONDREL_JOBS:-$(nproc 2>/dev/null || echo 2)}
jobs=$ONDREL_JOBS

# preset NAME [CMAKE_ARGUMENTS...]: configure, build and test one preset.
preset() {
  local name=$1
  shift
  { cmake --preset "$name" "$@" | { grep '^-- GoogleTest:' || true; }; } &&
    cmake --build --preset "$name" -j "$jobs" &&
    ctest --preset "$name" -j "$jobs" --no-tests=error
}

wine_here() {
  command -v wine64 >/dev/null 2>&1 || [ -x /usr/lib/wine/wine64 ] || command -v wine >/dev/null 2>&1
}
windows_missing() {
  command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || echo "no MinGW-w64 cross compiler"
  wine_here || echo "no Wine"
}
fuzzer_missing() {
  command -v clang++ >/dev/null 2>&1 || { echo "no clang++"; return; }
  local probe
  probe=$(mktemp -d)
  echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' \
    >"$probe/probe.cc"
  clang++ -fsanitize=fuzzer "$probe/probe.cc" -o "$probe/probe" >/dev/null 2>&1 ||
    echo "clang++ cannot link libFuzzer (its run time is missing)"
  rm -rf "$probe"
}

summary=()
failed=0
counts=(0 0 0) # passed, failed, skipped
# part NAME WHY_SKIPPED COMMAND...: runs COMMAND unless WHY_SKIPPED says why not.
part() {
  local name=$1 why=$2 start=$SECONDS
  shift 2
  if [ -n "$why" ]; then
    summary+=("$name: skipped: $why")
    counts[2]=$((counts[2] + 1))
    return
  fi
  echo "=== $name"
  if "$@"; then
    summary+=("$name: passed ($((SECONDS - start)) s)")
    counts[0]=$((counts[0] + 1))
  else
    summary+=("$name: FAILED ($((SECONDS - start)) s)")
    counts[1]=$((counts[1] + 1))
    failed=1
  fi
}

# The benchmarks are built with the optimised build, so that they keep
# compiling; they are run by hand (docs/performance.md).
part "release" "" preset release -DONDREL_BENCH=ON
part "sanitizers" "" preset asan
part "DOS layer" "" bash tools/test-dos.sh
part "Windows under Wine" "$(windows_missing | paste -sd ',' | sed 's/,/, /g')" \
  bash tools/test-windows.sh
part "fuzzing" "$(fuzzer_missing)" bash tools/fuzz-short.sh

echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "in all: $SECONDS s"
echo "parts: ${counts[0]} passed, ${counts[1]} failed, ${counts[2]} skipped"
exit "$failed"
