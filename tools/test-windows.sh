#!/usr/bin/env bash
# The Windows console program, cross-built with MinGW-w64 and tested under
# Wine (the DOS layer has tools/test-dos.sh; tools/test.sh runs both):
#   - the command-line tests, the programs of the host build whose tests
#     start the real binary through run_in, with ondrel.exe in its place and
#     Windows line ends expected, and those of ondrel-tree (run_tree_in)
#     with ondrel-tree.exe;
#   - the in-process test programs built for Windows, through CTest with Wine
#     as the emulator.
# Without the cross compiler or Wine it says so and skips the Windows part.
# Build directories: ONDREL_WINDOWS_BUILD (default build/windows) and
# ONDREL_HOST_BUILD, the host build whose test programs are used (default
# build/release, which tools/test.sh has just built).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ONDREL_JOBS:-$(nproc 2>/dev/null || echo 2)}
win_build=$(realpath -m "${ONDREL_WINDOWS_BUILD:-build/windows}")
host_build=$(realpath -m "${ONDREL_HOST_BUILD:-build/release}")

wine=$(command -v wine64 || true)
[ -n "$wine" ] || { [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64; } || true
[ -n "$wine" ] || wine=$(command -v wine || true)
if ! command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 || [ -z "$wine" ]; then
  echo "test-windows: skipped the Windows build: the MinGW-w64 cross compiler or Wine is missing"
  echo "test-windows: to get them: bash tools/deps.sh (as root), or apt-get install g++-mingw-w64-x86-64 wine64"
  exit 0
fi

cmake --preset windows -B "$win_build" >/dev/null
cmake --build "$win_build" -j "$jobs"
exe=$win_build/ondrel.exe

# Wine, quiet, in a prefix of its own inside the build directory; the first
# start makes the prefix, and one server serves every run until the end.
export WINEPREFIX=$win_build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
server=$(dirname "$wine")/wineserver64
[ -x "$server" ] || server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=$(command -v wineserver || true)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test-windows: making the Wine prefix $WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1 || true
  # wineboot returns while the processes it started still finish the
  # prefix: the tests start once they are done.
  [ -z "$server" ] || "$server" -w >/dev/null 2>&1 || true
fi
if [ -n "$server" ]; then
  "$server" -p >/dev/null 2>&1 || true
  trap '"$server" -k >/dev/null 2>&1 || true' EXIT
fi
# Without arguments the program prints its banner and usage, status 1;
# Wine's own failures also end with 1, so the banner tells them apart. The
# output goes to a file: the Windows services this first run starts keep
# its descriptors open for as long as the server runs.
started=$win_build/wine-start.txt
"$wine" "$exe" >"$started" 2>&1 </dev/null || true
if ! grep -q 'Also indenting Oracle Pro-C SQL' "$started"; then
  echo "test-windows: ondrel.exe does not start under $wine:" >&2
  cat "$started" >&2
  exit 1
fi

# A second drive on another file system: S: in the prefix, mapped to a
# directory in /dev/shm (tmpfs), while the temporary directory is on the
# disk; the command-line tests format sources across the two.
other_fs=""
if [ -d /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "${TMPDIR:-/tmp}")" ]; then
  other_fs=$(mktemp -d /dev/shm/ondrel-wine-drive.XXXXXX)
  ln -sfn "$other_fs" "$WINEPREFIX/dosdevices/s:"
  trap '"$server" -k >/dev/null 2>&1 || true; rm -f "$WINEPREFIX/dosdevices/s:"; rm -rf "$other_fs"' EXIT
  export ONDREL_TEST_OTHER_FS=$other_fs ONDREL_TEST_OTHER_DRIVE=S:
else
  echo "test-windows: no second file system for the drive S:; the cross-drive cases are skipped"
fi

# The command-line tests of the host build, against ondrel.exe.
cmake --preset release -B "$host_build" >/dev/null
cmake --build "$host_build" -j "$jobs"
export ONDREL_TEST_BIN="'$wine' '$exe'"
export ONDREL_TEST_CRLF=1
export ONDREL_TEST_PLATFORM=windows
failed=0
ran=0
for src in tests/*_test.cc; do
  grep -q 'run_in(' "$src" || continue
  name=$(basename "$src" .cc)
  prog=$host_build/tests/$name
  if [ ! -x "$prog" ]; then
    echo "test-windows: $prog is not built" >&2
    failed=1
    continue
  fi
  echo "test-windows: $name against ondrel.exe under Wine"
  ran=$((ran + 1))
  "$prog" --gtest_brief=1 || failed=1
done
# The tests of ondrel-tree that start it, against ondrel-tree.exe (and
# ondrel.exe where they compare the two).
export ONDREL_TREE_TEST_BIN="'$wine' '$win_build/ondrel-tree.exe'"
for src in tests/tree*_test.cc; do
  grep -q 'run_tree_in(' "$src" || continue
  name=$(basename "$src" .cc)
  echo "test-windows: $name against ondrel-tree.exe under Wine"
  ran=$((ran + 1))
  "$host_build/tests/$name" --gtest_brief=1 || failed=1
done
unset ONDREL_TEST_BIN ONDREL_TEST_CRLF ONDREL_TEST_OTHER_FS ONDREL_TEST_OTHER_DRIVE ONDREL_TREE_TEST_BIN

# The in-process test programs, built for Windows.
ctest --test-dir "$win_build" --output-on-failure -j "$jobs" || failed=1

if [ "$failed" -ne 0 ]; then
  echo "test-windows: FAILED" >&2
  exit 1
fi
echo "test-windows: the Windows build passed $ran command-line test program(s) and its own tests"
