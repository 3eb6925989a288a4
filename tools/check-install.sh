#!/bin/sh
# Installs a configured build into a temporary prefix and builds its .deb:
# both must hold the program and its manual page, and the page must render
# without warnings. Usage: check-install.sh BUILD_DIR
set -eu
build=${1:?usage: check-install.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
[ -x "$work/prefix/bin/ondrel" ] || fail "no bin/ondrel in the installed tree"
page="$work/prefix/share/man/man1/ondrel.1"
[ -f "$page" ] || fail "no share/man/man1/ondrel.1 in the installed tree"
"$work/prefix/bin/ondrel" | grep -q '^Usage: ondrel input.fil' || fail "the installed program does not start"

if command -v man >/dev/null 2>&1; then
  MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/warnings.txt" ||
    fail "man could not render the page"
  [ ! -s "$work/warnings.txt" ] || fail "man warns: $(cat "$work/warnings.txt")"
  grep -q 'EXIT STATUS' "$work/page.txt" || fail "the rendered page has no EXIT STATUS"
else
  echo "check-install: man is missing (apt-get install man-db groff-base); page not rendered"
fi

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >/dev/null) ||
  fail "cpack could not build the .deb"
deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no .deb"
dpkg -c "$deb" >"$work/contents.txt"
grep -q ' \./usr/bin/ondrel$' "$work/contents.txt" || fail "the .deb lacks /usr/bin/ondrel"
grep -q ' \./usr/share/man/man1/ondrel\.1$' "$work/contents.txt" ||
  fail "the .deb lacks /usr/share/man/man1/ondrel.1"
echo "check-install: installed tree and $(basename "$deb") hold the program and its page"
