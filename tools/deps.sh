#!/usr/bin/env bash
# The packages the test command needs, and the one place that installs them.
# Run as root where apt-get is, it installs the missing ones (one apt-get
# update first, nothing asked). Anywhere else it names them and stops with
# status 1.
#
#   bash tools/deps.sh          check, and install what is missing
#   bash tools/deps.sh --list   print the packages, one a line
#
# ONDREL_DEPS=skip leaves the packages alone, for a machine whose tools come
# from elsewhere; the test command then says which parts it had to skip.
set -euo pipefail

# A package, and after a ":" a file that does its work where the package is
# missing (the test programs build GoogleTest from its sources).
packages=(
  cmake g++                                         # the program
  libgtest-dev:/usr/src/googletest/CMakeLists.txt   # the test programs
  libgmock-dev:/usr/src/googletest/CMakeLists.txt
  googletest                                        # sources, for the Windows test programs
  libbenchmark-dev                                  # bench/, built with the tests
  clang libclang-rt-dev                             # libFuzzer, for the default clang
  g++-mingw-w64-x86-64 wine64                       # the Windows build and its tests
  git pre-commit vim                                # --changed, the pre-commit hooks and the Vim filter, tested for real
  man-db groff-base                                 # the manual page is rendered
  python3                                           # tools/corpus.sh
  patch                                             # applies ondrel-tree's diffs
  openjdk-17-source unzip                           # the JDK's sources, read by corpus tests
)

if [ "${1:-}" = --list ]; then
  for entry in "${packages[@]}"; do echo "${entry%%:*}"; done
  exit 0
fi
if [ "${ONDREL_DEPS:-}" = skip ]; then
  echo "deps: ONDREL_DEPS=skip: packages not checked"
  exit 0
fi

names() { for entry in "${packages[@]}"; do printf '%s ' "${entry%%:*}"; done; }
if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "deps: no dpkg here, so the packages cannot be checked. Install the equivalents of"
  echo "deps:   $(names)"
  echo "deps: then run again with ONDREL_DEPS=skip"
  exit 1
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }
missing=()
for entry in "${packages[@]}"; do
  installed "${entry%%:*}" || missing+=("${entry%%:*}")
done
[ ${#missing[@]} -gt 0 ] || exit 0

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
  # Without root, GoogleTest's sources stand in for its packages.
  needed=()
  for entry in "${packages[@]}"; do
    name=${entry%%:*}
    stand_in=${entry#"$name"}
    stand_in=${stand_in#:}
    installed "$name" && continue
    [ -n "$stand_in" ] && [ -e "$stand_in" ] && continue
    needed+=("$name")
  done
  if [ ${#needed[@]} -eq 0 ]; then
    echo "deps: no ${missing[*]}: GoogleTest is built from its sources"
    exit 0
  fi
  echo "deps: missing packages: ${needed[*]}"
  echo "deps: as root: apt-get install ${needed[*]}"
  exit 1
fi

echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Other installs may hold the dpkg lock for a while: wait for it.
apt=(apt-get -q -y -o DPkg::Lock::Timeout=600)
"${apt[@]}" update >/dev/null
"${apt[@]}" install --no-install-recommends "${missing[@]}"
still=()
for name in "${missing[@]}"; do installed "$name" || still+=("$name"); done
if [ ${#still[@]} -gt 0 ]; then
  echo "deps: apt-get did not install: ${still[*]}"
  exit 1
fi
echo "deps: installed ${missing[*]}"
