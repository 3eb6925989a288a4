#!/usr/bin/env bash
# Builds the program and formats a copy of a sample file, showing the change.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)" --target ondrel >/dev/null
sample=${1:-examples/cursor_loop.pc}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$sample" "$work/"
name=$(basename "$sample")
(cd "$work" && "$OLDPWD/build/release/ondrel" "$name")
echo "--- formatted $name ---"
cat "$work/$name"
echo "--- changes (diff of the original and the formatted text) ---"
diff -u "$sample" "$work/$name" || true
