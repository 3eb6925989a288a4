#!/bin/sh
# Installs a configured build into a temporary prefix and builds its .deb:
# both must hold the two programs and their manual pages, and the pages
# must render without warnings. Usage: check-install.sh BUILD_DIR
set -eu
build=${1:?usage: check-install.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for prog in ondrel ondrel-tree; do
  [ -x "$work/prefix/bin/$prog" ] || fail "no bin/$prog in the installed tree"
  [ -f "$work/prefix/share/man/man1/$prog.1" ] || fail "no share/man/man1/$prog.1 in the installed tree"
done
"$work/prefix/bin/ondrel" | grep -q '^Usage: ondrel input.fil' || fail "the installed program does not start"
"$work/prefix/bin/ondrel-tree" --help | grep -q '^Usage: ondrel-tree ' ||
  fail "the installed ondrel-tree does not start"

if command -v man >/dev/null 2>&1; then
  for prog in ondrel ondrel-tree; do
    page="$work/prefix/share/man/man1/$prog.1"
    MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/warnings.txt" ||
      fail "man could not render $prog.1"
    [ ! -s "$work/warnings.txt" ] || fail "man warns on $prog.1: $(cat "$work/warnings.txt")"
    grep -q 'EXIT STATUS' "$work/page.txt" || fail "the rendered $prog.1 has no EXIT STATUS"
  done
else
  echo "check-install: man is missing (apt-get install man-db groff-base); pages not rendered"
fi

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >/dev/null) ||
  fail "cpack could not build the .deb"
deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no .deb"
dpkg -c "$deb" >"$work/contents.txt"
for prog in ondrel ondrel-tree; do
  grep -q " \./usr/bin/$prog\$" "$work/contents.txt" || fail "the .deb lacks /usr/bin/$prog"
  grep -q " \./usr/share/man/man1/$prog\.1\$" "$work/contents.txt" ||
    fail "the .deb lacks /usr/share/man/man1/$prog.1"
done
echo "check-install: installed tree and $(basename "$deb") hold both programs and their pages"
