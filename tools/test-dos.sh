#!/usr/bin/env bash
# The DOS build: the same sources with the DOS platform layer (a delete that
# fails on a missing or read-only file, a rename that refuses an existing
# target, no hard links, CR LF text), built and run on this host. It runs
# the command-line tests (programs whose tests start the real binary through
# run_in) with Windows line ends expected, and the in-process test programs
# (those that need no Unix calls: no support.h, <unistd.h> or <sys/...>).
# Test programs written against the Unix layer's own behaviour (permission
# bits, a rename that replaces, Unix line ends) are left to the Unix build.
# Build directory: ONDREL_DOS_BUILD (default build/dos).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ONDREL_JOBS:-$(nproc 2>/dev/null || echo 2)}
dos_build=$(realpath -m "${ONDREL_DOS_BUILD:-build/dos}")

cmake --preset dos -B "$dos_build" >/dev/null
cmake --build "$dos_build" -j "$jobs"

failed=0
ran=0
for src in tests/*_test.cc; do
  name=$(basename "$src" .cc)
  if grep -q 'run_in(' "$src"; then
    crlf=1
  elif grep -Eq 'support\.h|<unistd\.h>|<sys/' "$src"; then
    continue
  else
    crlf=0
  fi
  echo "test-dos: $name"
  ran=$((ran + 1))
  ONDREL_TEST_CRLF=$crlf ONDREL_TEST_PLATFORM=dos "$dos_build/tests/$name" --gtest_brief=1 ||
    failed=1
done
if [ "$failed" -ne 0 ]; then
  echo "test-dos: FAILED" >&2
  exit 1
fi
echo "test-dos: the DOS build passed $ran test program(s)"
