#!/usr/bin/env bash
# Formats every C, C++ and Java file under the given folders, each on a copy
# in a temporary folder through the real program, and checks that nothing is
# lost or damaged:
#   - status 0: the formatted text differs from the source only in blanks,
#     tabs, carriage returns, line ends and "*" (comment lines gain a star),
#     with a run of Ctrl-Z bytes that ends the source not counted; the backup
#     holds the source as it was and no "QZ.$$$" is left;
#   - status 90 (a literal too long): the source is unchanged;
#   - anything else, or no end within the time limit, is a failure.
# Prints the counts and lists the failures; exits 1 when there is one.
#
# Usage: tools/corpus.sh [-b PROGRAM] [-j JOBS] [-n SAMPLE] [-t SECONDS] [-v] DIR...
#   -b  the program to run, a command line (default: $ONDREL_BIN, else
#       build/release/ondrel)
#   -j  files formatted at once (default: the number of cores)
#   -n  take only about SAMPLE files of each folder, spread over its sorted list
#   -t  seconds a file may take (default 20)
#   -v  list the files that ended with status 90 too
# Headers without an extension count when they lie under a folder named
# "c++" (the C++ library's <vector> and the like).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
exec python3 - "$here" "$@" <<'PY'
import concurrent.futures, getopt, os, shlex, shutil, subprocess, sys, tempfile

root = sys.argv[1]
try:
    opts, dirs = getopt.getopt(sys.argv[2:], "b:j:n:t:v")
except getopt.GetoptError as e:
    sys.exit(f"corpus.sh: {e}")
opt = dict(opts)
program = shlex.split(opt.get("-b") or os.environ.get("ONDREL_BIN")
                      or os.path.join(root, "build/release/ondrel"))
jobs = int(opt.get("-j", os.cpu_count() or 2))
sample = int(opt.get("-n", 0))
limit = float(opt.get("-t", 20))
if not dirs:
    sys.exit("usage: tools/corpus.sh [-b PROGRAM] [-j JOBS] [-n SAMPLE] [-t SECONDS] [-v] DIR...")

EXTS = {".c", ".h", ".cc", ".cpp", ".cxx", ".c++", ".hh", ".hpp", ".hxx", ".h++",
        ".ipp", ".tcc", ".inl", ".java"}

def wanted(path):
    base = os.path.basename(path)
    ext = os.path.splitext(base)[1].lower()
    if ext in EXTS:
        return True
    return "." not in base and "c++" in path.split(os.sep)[:-1]

def collect(top):
    found = []
    for d, subdirs, files in os.walk(top):
        subdirs.sort()
        for f in sorted(files):
            p = os.path.join(d, f)
            if not os.path.islink(p) and os.path.isfile(p) and wanted(p):
                found.append(p)
    if sample and len(found) > sample:
        step = len(found) / sample
        found = [found[int(i * step)] for i in range(sample)]
    return found

STRIP = bytes.maketrans(b"", b"")
def skeleton(data):
    return data.translate(STRIP, b" \t\r\n*")

def check(path):
    src = open(path, "rb").read()
    ext = os.path.splitext(os.path.basename(path))[1]
    name = "src" + ext
    with tempfile.TemporaryDirectory(prefix="ondrel-corpus-") as tmp:
        with open(os.path.join(tmp, name), "wb") as f:
            f.write(src)
        try:
            r = subprocess.run(program + [name], cwd=tmp, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, timeout=limit)
        except subprocess.TimeoutExpired:
            return "fail", f"no end after {limit:g} s"
        after = open(os.path.join(tmp, name), "rb").read()
        if r.returncode == 90:
            return ("too_long", "") if after == src else ("fail", "status 90, source changed")
        if r.returncode != 0:
            first = r.stdout.decode("latin-1").strip().splitlines()[-1:] or [""]
            return "fail", f"status {r.returncode}: {first[0]}"
        if os.path.exists(os.path.join(tmp, "QZ.$$$")):
            return "fail", 'status 0 but "QZ.$$$" left behind'
        try:
            backup = open(os.path.join(tmp, "src.bak"), "rb").read()
        except OSError:
            return "fail", "status 0 but no backup"
        if backup != src:
            return "fail", "status 0 but the backup differs from the source"
        want = skeleton(src.rstrip(b"\x1a") if src.endswith(b"\x1a") else src)
        got = skeleton(after)
        if got != want:
            n = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]),
                     min(len(got), len(want)))
            return "fail", (f"status 0 but more than layout changed (non-blank text "
                            f"differs at its byte {n}: source {want[n:n+30]!r}, "
                            f"output {got[n:n+30]!r})")
        return "ok", ""

files = []
for d in dirs:
    if not os.path.isdir(d):
        sys.exit(f"corpus.sh: not a folder: {d}")
    files += collect(d)

counts = {"ok": 0, "too_long": 0, "fail": 0}
failures = []
too_long = []
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for path, (kind, why) in zip(files, pool.map(check, files)):
        counts[kind] += 1
        if kind == "fail":
            failures.append((path, why))
        elif kind == "too_long":
            too_long.append(path)

print(f"files {len(files)}, ok {counts['ok']}, status 90 {counts['too_long']}, "
      f"failures {counts['fail']}")
if "-v" in opt:
    for path in too_long:
        print(f"status 90 {path}")
for path, why in failures:
    print(f"FAIL {path}: {why}")
sys.exit(1 if failures else 0)
PY
