#!/usr/bin/env bash
# ondrel-tree's diff from the line map and its --changed, next to the tools
# they stand beside:
#   - --diff on a tree of 2,000 headers from /usr/include, and diff -ru
#     between that tree and a formatted copy of it;
#   - --changed --check on the JDK's sources unpacked into a git repository
#     with one file changed, git diff alone in the same repository, and
#     --check on the whole tree.
#   bash bench/ranges.sh        (REPS=5 repetitions, medians)
# Environment: REPS, BUILD (build directory with ondrel-tree, default
# build/release), WORK (scratch directory, default a new one under /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${REPS:-5}
tree_bin=$(realpath "${BUILD:-build/release}/ondrel-tree")
work=${WORK:-$(mktemp -d /tmp/ondrel-ranges.XXXXXX)}
cd "$work"

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
# Seconds of one run of a command, in the current directory.
secs() {
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  t1=$EPOCHREALTIME
  echo "$t1 - $t0" | bc -l
}
timed() {  # repetitions of a command, the median
  for _ in $(seq "$reps"); do secs "$@"; done | median
}

rm -rf headers formatted
mapfile -t found < <(find /usr/include -name '*.h' -type f -size +0 | sort)
for ((i = 0; i < 2000 && i < ${#found[@]}; i++)); do
  d=headers/d$((i / 100))
  mkdir -p "$d"
  cp "${found[i]}" "$d/h$i.h"
done
cp -r headers formatted
"$tree_bin" -q --no-backup formatted >/dev/null 2>&1 || true
cd headers
t_diff=$(timed "$tree_bin" -q --diff .)
"$tree_bin" -q --diff . >../ours.diff 2>/dev/null || true
cd ..
t_diffru=$(timed diff -ru headers formatted)
diff -ru headers formatted >theirs.diff || true
changed() { grep -c '^[-+]' "$1" | awk -v h="$(grep -c '^\(---\|+++\) ' "$1")" '{print $1 - h}'; }
printf '%-46s %8.3f s, %d changed lines\n' "ondrel-tree --diff, 2,000 headers" "$t_diff" \
  "$(changed ours.diff)"
printf '%-46s %8.3f s, %d changed lines\n' "diff -ru, the same tree and its formatted copy" \
  "$t_diffru" "$(changed theirs.diff)"

zip=/usr/lib/jvm/java-17-openjdk-amd64/lib/src.zip
if [ ! -f "$zip" ] || ! command -v git >/dev/null || ! command -v unzip >/dev/null; then
  echo "ranges: no JDK sources, git or unzip: --changed not measured"
  exit 0
fi
rm -rf jdk
mkdir jdk
cd jdk
unzip -q "$zip" '*.java'
git init -q .
git add -A
git -c user.name=bench -c user.email=bench@localhost commit -q -m sources
files=$(git ls-files | wc -l)
one=$(git ls-files '*/java/util/ArrayList.java' | head -1)
sed -i '200s/^ */  /' "$one"
git diff --quiet || true  # the index is fresh before the first timed run
t_git=$(timed git diff -U0 HEAD)
t_changed=$(timed "$tree_bin" -q --changed --check)
t_whole=$(timed "$tree_bin" -q --check .)
printf '%-46s %8.3f s\n' "git diff -U0 HEAD, $files files, one changed" "$t_git"
printf '%-46s %8.3f s\n' "ondrel-tree --changed --check, the same" "$t_changed"
printf '%-46s %8.3f s\n' "ondrel-tree --check, the whole tree" "$t_whole"
