#!/usr/bin/env bash
# Builds the program and formats a copy of a sample file, showing the change.
# Needs a C++ compiler and CMake only: the build, in build/demo, has no tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/demo
cmake --preset release -B "$build" -DONDREL_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target ondrel >/dev/null
sample=${1:-examples/cursor_loop.pc}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$sample" "$work/"
name=$(basename "$sample")
(cd "$work" && "$OLDPWD/$build/ondrel" "$name")
echo "--- formatted $name ---"
cat "$work/$name"
echo "--- changes (diff of the original and the formatted text) ---"
diff -u "$sample" "$work/$name" || true
