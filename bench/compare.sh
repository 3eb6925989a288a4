#!/usr/bin/env bash
# Whole-process speed of ondrel next to copying the same file and next to
# other formatters, on single files and on a tree of headers formatted in
# parallel, ondrel-tree on that tree and on ten times its files, and the
# peak memory of both programs.
#   bash bench/compare.sh            (REPS=5 repetitions, medians)
# Environment: REPS, BUILD (build directory, default build/bench), WORK
# (scratch directory, default a new one under /tmp; needs about 4 GB).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
reps=${REPS:-5}
build=${BUILD:-$root/build/bench}

# The yardsticks and the memory meter, installed when missing.
need=()
for pkg in indent astyle bcpp time; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq "${need[@]}" >/dev/null
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DONDREL_BENCH=ON -DONDREL_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target ondrel ondrel-tree ondrel_corpus >/dev/null
ondrel=$build/ondrel
ondrel_tree=$build/ondrel-tree

work=${WORK:-$(mktemp -d /tmp/ondrel-compare.XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"

MB=1000000
"$build/bench/ondrel_corpus" c $((100 * MB)) big.c
"$build/bench/ondrel_corpus" c $((10 * MB)) ten.c
"$build/bench/ondrel_corpus" c $((2 * MB)) piece.c
"$build/bench/ondrel_corpus" c 1000 small.c

# A tree of 2,000 headers from /usr/include in 20 folders of 100, kept
# pristine; each timed run formats a fresh copy of it in place.
mkdir -p pristine
mapfile -t headers < <(find /usr/include -name '*.h' -type f -size +0 | sort)
for ((i = 0; i < 2000 && i < ${#headers[@]}; i++)); do
  d=pristine/d$((i / 100))
  mkdir -p "$d"
  cp "${headers[i]}" "$d/h$i.h"
done
tree_files=$(find pristine -name '*.h' | wc -l)
tree_bytes=$(find pristine -name '*.h' -printf '%s\n' | awk '{s+=$1} END {print s}')
# The 100 MB file alone in a folder, for ondrel-tree on one large file.
mkdir -p pristine_big
cp big.c pristine_big/big.c
# Ten times the files: ten copies of that tree side by side, 200 folders.
mkdir -p pristine10
for k in $(seq 0 9); do
  for d in pristine/d*; do cp -r "$d" "pristine10/c$k$(basename "$d")"; done
done

# The formatted bytes of the 100 MB file, for a synced write of the same
# size: the least that a run which never loses the file has to wait for.
cp big.c fmt.c
"$ondrel" fmt.c >/dev/null
rm -f fmt.bak
# The same for the 2 MB file: below this no run that syncs can go.
cp piece.c fmt2.c
"$ondrel" fmt2.c >/dev/null
rm -f fmt2.bak

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# Seconds for one run of a command, the file prepared fresh before it. The
# clock is read without starting a process, which would add its own start
# to every figure.
time_ondrel() {  # file
  rm -f run.c run.bak QZ.\$\$\$
  cp "$1" run.c
  sync
  local t0 t1
  t0=$EPOCHREALTIME
  "$ondrel" run.c >/dev/null || { echo "ondrel failed on $1" >&2; exit 1; }
  t1=$EPOCHREALTIME
  echo "$t1 - $t0" | bc -l
}
time_cmd() {  # command...
  rm -f out.c
  sync
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  t1=$EPOCHREALTIME
  echo "$t1 - $t0" | bc -l
}

# Seconds for formatting the tree in place with up to $1 processes at once,
# started from its top as `find | xargs` does; the rest is the command.
time_tree() {  # processes, command...
  local p=$1
  shift
  rm -rf tree
  cp -r pristine tree
  sync
  local t0 t1
  cd tree
  t0=$EPOCHREALTIME
  find . -name '*.h' -print0 | xargs -0 -P "$p" -n 1 "$@" >/dev/null 2>&1 || true
  t1=$EPOCHREALTIME
  cd ..
  echo "$t1 - $t0" | bc -l
}

# Seconds for ondrel-tree on a fresh copy of a pristine tree ($1), started
# in the copy's top; the rest is its options.
time_whole() {  # pristine directory, options...
  local from=$1
  shift
  rm -rf tree
  cp -r "$from" tree
  sync
  local t0 t1
  cd tree
  t0=$EPOCHREALTIME
  "$ondrel_tree" -q "$@" . >/dev/null 2>&1 || true
  t1=$EPOCHREALTIME
  cd ..
  echo "$t1 - $t0" | bc -l
}
# --check writes nothing: it runs on the pristine tree itself.
time_check() {  # pristine directory, options...
  local from=$1
  shift
  sync
  local t0 t1
  cd "$from"
  t0=$EPOCHREALTIME
  "$ondrel_tree" -q --check "$@" . >/dev/null 2>&1 || true
  t1=$EPOCHREALTIME
  cd ..
  echo "$t1 - $t0" | bc -l
}

# Each measure is taken once in every round, so that the changing state of
# the machine weighs on all of them alike; its figure is the median.
declare -A secs cmds times
order=()
measure() {  # name, then the command that prints one time
  local name=$1
  shift
  order+=("$name")
  cmds[$name]=$(printf '%q ' "$@")
}
run_measures() {
  local name
  for _ in $(seq "$reps"); do
    for name in "${order[@]}"; do times[$name]+="$(eval "${cmds[$name]}") "; done
  done
  for name in "${order[@]}"; do
    secs[$name]=$(printf '%s\n' ${times[$name]} | median)
  done
}

measure ondrel_100 time_ondrel big.c
measure cp_100 time_cmd cp big.c out.c
# ondrel syncs its output before it replaces the source; so does this copy.
measure cpsync_100 time_cmd sh -c 'cp big.c out.c && sync out.c'
# A synced write of ondrel's own output: what the device needs for it.
measure dd_100 time_cmd dd if=fmt.c of=out.c bs=1M conv=fsync
measure ondrel_10 time_ondrel ten.c
measure ondrel_2 time_ondrel piece.c
measure dd_2 time_cmd dd if=fmt2.c of=out.c bs=1M conv=fsync
# Most files of a code base are small: there the start of the process counts.
measure ondrel_small time_ondrel small.c
measure indent_2 time_cmd indent piece.c -o out.c
measure astyle_2 time_cmd sh -c 'astyle <piece.c >out.c'
measure bcpp_2 time_cmd bcpp -fi piece.c -fo out.c
measure tree_1 time_tree 1 "$ondrel"
measure tree_16 time_tree 16 "$ondrel"
measure tree_indent_16 time_tree 16 indent
# The same 2,000 starts of a program that does nothing: what xargs and the
# system need to start the processes, which no formatter can go below.
measure tree_true_16 time_tree 16 true
# ondrel-tree: one process for the whole tree, and for ten times its files.
measure whole_tree time_whole pristine
measure whole_check time_check pristine
measure whole_tree10 time_whole pristine10
measure whole_check10 time_check pristine10
# What the token comparison costs: the same runs without it.
measure whole_tree_nv time_whole pristine --no-verify
measure whole_check_nv time_check pristine --no-verify
measure big_tree time_whole pristine_big
measure big_tree_nv time_whole pristine_big --no-verify
measure big_check time_check pristine_big
measure big_check_nv time_check pristine_big --no-verify
run_measures

size() { stat -c %s "$1"; }
rate() { echo "$(size "$1") / ${secs[$2]} / $MB" | bc -l; }
line() { printf '%-34s %10.4f s %10.1f MB/s\n' "$1" "${secs[$3]}" "$(rate "$2" "$3")"; }

echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores"
echo "median of $reps runs, whole process"
line "ondrel, 100 MB" big.c ondrel_100
line "cp, 100 MB" big.c cp_100
line "cp and sync of the copy, 100 MB" big.c cpsync_100
line "dd conv=fsync of the output, 100 MB" fmt.c dd_100
line "ondrel, 10 MB" ten.c ondrel_10
line "ondrel, 2 MB" piece.c ondrel_2
line "dd conv=fsync of the output, 2 MB" fmt2.c dd_2
line "ondrel, 1 KB" small.c ondrel_small
line "GNU indent, 2 MB" piece.c indent_2
line "Artistic Style, 2 MB" piece.c astyle_2
line "bcpp, 2 MB" piece.c bcpp_2
tline() { printf '%-34s %10.4f s %10.1f MB/s\n' "$1" "${secs[$2]}" "$(echo "$tree_bytes / ${secs[$2]} / $MB" | bc -l)"; }
echo "tree: $tree_files headers, $tree_bytes bytes, in 20 folders"
tline "ondrel, tree, xargs -P 1" tree_1
tline "ondrel, tree, xargs -P 16" tree_16
tline "GNU indent, tree, xargs -P 16" tree_indent_16
tline "true, tree, xargs -P 16" tree_true_16
tline "ondrel-tree, tree, in place" whole_tree
tline "ondrel-tree, tree, --check" whole_check
tline "ondrel-tree, tree, in place, --no-verify" whole_tree_nv
tline "ondrel-tree, tree, --check --no-verify" whole_check_nv
bline() { printf '%-34s %10.4f s %10.1f MB/s\n' "$1" "${secs[$2]}" "$(rate big.c "$2")"; }
bline "ondrel-tree, 100 MB, in place" big_tree
bline "ondrel-tree, 100 MB, --no-verify" big_tree_nv
bline "ondrel-tree, 100 MB, --check" big_check
bline "ondrel-tree, 100 MB, --check --no-verify" big_check_nv
tline10() { printf '%-34s %10.4f s %10.1f MB/s\n' "$1" "${secs[$2]}" "$(echo "10 * $tree_bytes / ${secs[$2]} / $MB" | bc -l)"; }
tline10 "ondrel-tree, 10x tree, in place" whole_tree10
tline10 "ondrel-tree, 10x tree, --check" whole_check10
printf 'ondrel / cp time, 100 MB:          %.2f\n' "$(echo "${secs[ondrel_100]} / ${secs[cp_100]}" | bc -l)"
printf 'ondrel / cp and sync time, 100 MB: %.2f\n' "$(echo "${secs[ondrel_100]} / ${secs[cpsync_100]}" | bc -l)"
printf 'ondrel / synced write of its output, 100 MB: %.2f (target 1.5)\n' "$(echo "${secs[ondrel_100]} / ${secs[dd_100]}" | bc -l)"
printf 'ondrel / GNU indent time, 2 MB:    %.3f (target 0.1)\n' "$(echo "${secs[ondrel_2]} / ${secs[indent_2]}" | bc -l)"
printf 'synced write / GNU indent, 2 MB:   %.3f (the floor of the first)\n' "$(echo "${secs[dd_2]} / ${secs[indent_2]}" | bc -l)"
printf 'ondrel / synced write of its output, 2 MB: %.2f\n' "$(echo "${secs[ondrel_2]} / ${secs[dd_2]}" | bc -l)"
printf 'tree -P 16 / GNU indent -P 16:     %.2f (target 0.5)\n' "$(echo "${secs[tree_16]} / ${secs[tree_indent_16]}" | bc -l)"
printf 'true -P 16 / GNU indent -P 16:     %.2f (the floor of the first)\n' "$(echo "${secs[tree_true_16]} / ${secs[tree_indent_16]}" | bc -l)"
printf 'tree -P 16 / tree -P 1:            %.2f (target 0.25)\n' "$(echo "${secs[tree_16]} / ${secs[tree_1]}" | bc -l)"
printf 'ondrel-tree in place / GNU indent -P 16: %.3f (target 0.25)\n' "$(echo "${secs[whole_tree]} / ${secs[tree_indent_16]}" | bc -l)"
printf 'ondrel-tree --check / GNU indent -P 16:  %.3f (target 0.1)\n' "$(echo "${secs[whole_check]} / ${secs[tree_indent_16]}" | bc -l)"
printf 'ondrel-tree --check / in place:          %.3f\n' "$(echo "${secs[whole_check]} / ${secs[whole_tree]}" | bc -l)"
printf 'ondrel-tree 10x files / 1x, in place:    %.2f (target 11)\n' "$(echo "${secs[whole_tree10]} / ${secs[whole_tree]}" | bc -l)"
printf 'ondrel-tree 10x files / 1x, --check:     %.2f (target 11)\n' "$(echo "${secs[whole_check10]} / ${secs[whole_check]}" | bc -l)"
cost() { echo "(${secs[$1]} / ${secs[$2]} - 1) * 100" | bc -l; }
printf 'token comparison, tree in place:         %+.0f %% (target at most 15)\n' "$(cost whole_tree whole_tree_nv)"
printf 'token comparison, tree --check:          %+.0f %% (target at most 25)\n' "$(cost whole_check whole_check_nv)"
printf 'token comparison, 100 MB in place:       %+.0f %% (target at most 15)\n' "$(cost big_tree big_tree_nv)"
printf 'token comparison, 100 MB --check:        %+.0f %% (target at most 25)\n' "$(cost big_check big_check_nv)"
printf 'time 100 MB / time 10 MB:          %.2f (input %.2fx)\n' \
  "$(echo "${secs[ondrel_100]} / ${secs[ondrel_10]}" | bc -l)" \
  "$(echo "$(size big.c) / $(size ten.c)" | bc -l)"
for other in indent astyle bcpp; do
  printf 'ondrel throughput / %-14s %.1f\n' "$other:" "$(echo "${secs[${other}_2]} / ${secs[ondrel_2]}" | bc -l)"
done

# Peak memory: a 1 KB file and a 1 GB one.
rss() {  # file
  rm -f run.c run.bak QZ.\$\$\$
  cp "$1" run.c
  /usr/bin/time -v "$ondrel" run.c 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}
small_kb=$(rss small.c)
# ondrel-tree's peak on the tree and on ten times its files, in place.
tree_rss() {  # pristine directory
  rm -rf tree
  cp -r "$1" tree
  (cd tree && /usr/bin/time -v "$ondrel_tree" -q . 2>&1 >/dev/null |
    sed -n 's/.*Maximum resident set size (kbytes): //p')
}
tree_kb=$(tree_rss pristine)
tree10_kb=$(tree_rss pristine10)
rm -rf big.c ten.c piece.c out.c fmt.c fmt2.c tree pristine pristine10 pristine_big
"$build/bench/ondrel_corpus" c $((1000 * MB)) huge.c
huge_kb=$(rss huge.c)
rm -f huge.c run.c run.bak QZ.\$\$\$
printf 'peak RSS, 1 KB file:  %8d KiB\n' "$small_kb"
printf 'peak RSS, 1 GB file:  %8d KiB (%+d KiB)\n' "$huge_kb" $((huge_kb - small_kb))
printf 'ondrel-tree peak RSS, tree: %8d KiB; 10x the files: %8d KiB (%d threads)\n' \
  "$tree_kb" "$tree10_kb" "$(nproc)"
