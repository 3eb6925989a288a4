#!/usr/bin/env bash
# Formats every C, C++, Java and Pro*C file under the given folders, each on a copy
# in a temporary folder through the real program, and checks that nothing is
# lost or damaged:
#   - status 0: the formatted text differs from the source only in blanks,
#     tabs, carriage returns, line ends and "*" (comment lines gain a star),
#     with a run of Ctrl-Z bytes that ends the source not counted; the backup
#     holds the source as it was and no "QZ.$$$" is left;
#   - status 90 (a literal too long): the source is unchanged;
#   - anything else, or no end within the time limit, is a failure.
#   - a file that ends with status 0 must also keep its tokens as a C, C++
#     or Java compiler reads them (Pro*C as C) (comments and white space dropped,
#     literals byte for byte, the end of a directive a token of its own),
#     and a second run over the formatted text must give it back byte for
#     byte.
# Prints the counts and lists the failures; exits 1 when there is one.
#
# Usage: tools/corpus.sh [-b PROGRAM] [-s SETTINGS] [-j JOBS] [-n SAMPLE] [-t SECONDS] [-v] DIR...
#   -b  the program to run, a command line (default: $ONDREL_BIN, else
#       build/release/ondrel)
#   -s  the settings given after the file name, for both runs: "2",
#       "4 tab" (default: none)
#   -j  files formatted at once (default: the number of cores)
#   -n  take only about SAMPLE files of each folder, spread over its sorted list
#   -t  seconds a file may take (default 20)
#   -v  list the files that ended with status 90 too
# Headers without an extension count when they lie under a folder named
# "c++" (the C++ library's <vector> and the like).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
exec python3 - "$here" "$@" <<'PY'
import bisect, concurrent.futures, getopt, multiprocessing, os, re, shlex, shutil, subprocess, sys, tempfile

root = sys.argv[1]
try:
    opts, dirs = getopt.getopt(sys.argv[2:], "b:j:n:s:t:v")
except getopt.GetoptError as e:
    sys.exit(f"corpus.sh: {e}")
opt = dict(opts)
program = shlex.split(opt.get("-b") or os.environ.get("ONDREL_BIN")
                      or os.path.join(root, "build/release/ondrel"))
jobs = int(opt.get("-j", os.cpu_count() or 2))
sample = int(opt.get("-n", 0))
limit = float(opt.get("-t", 20))
settings = shlex.split(opt.get("-s", ""))
if not dirs:
    sys.exit("usage: tools/corpus.sh [-b PROGRAM] [-s SETTINGS] [-j JOBS] [-n SAMPLE] [-t SECONDS] "
             "[-v] DIR...")

EXTS = {".c", ".h", ".cc", ".cpp", ".cxx", ".c++", ".hh", ".hpp", ".hxx", ".h++",
        ".ipp", ".tcc", ".inl", ".java", ".pc", ".pcc"}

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

# The lexer of the token check. Splices come out first (a backslash at a line
# end, blanks after it allowed), but a raw string literal is taken from the
# unspliced text, byte for byte.
SPLICE = re.compile(rb"\\[ \t]*\n")
IDENT = rb"[A-Za-z_$\x80-\xff][A-Za-z0-9_$\x80-\xff]*"
TOKEN = re.compile(rb"""
   (?P<nl>\n)
  |(?P<ws>[ \t\r\f\v]+)
  |(?P<lc>//[^\n]*)
  |(?P<bc>/\*[\s\S]*?(?:\*/|\Z))
  |(?P<raw>(?:u8|u|U|L)?R"[^ \t\n\v\f()\\"]{0,16}\()
  |(?P<tb>\"\"\"[ \t\r\f\v]*\n(?:\\[\s\S]|[^\\])*?\"\"\")
  |(?P<lit>(?:u8R|uR|UR|LR|u8|u|U|L|R)?(?:"(?:[^"\\\n]|\\[^\n])*"|'(?:[^'\\\n]|\\[^\n])*'))
  |(?P<id>""" + IDENT + rb""")
  |(?P<num>\.?[0-9](?:[eEpP][+-]|'[A-Za-z0-9_$\x80-\xff]|[A-Za-z0-9_$.\x80-\xff])*)
  |(?P<punct>>>>=|\.\.\.|<<=|>>=|->\*|<=>|>>>|\#\#|::|\.\*|->|\+\+|--|<<|>>|<=|>=|==|!=|&&|\|\||\*=|/=|%=|\+=|-=|&=|\|=|\^=)
  |(?P<other>[\s\S])
""", re.VERBOSE)

def text_block_value(block):
    # The common indentation of a Java text block's lines and closing quotes,
    # and blanks at the ends of its lines, are not part of its value.
    lines = block[3:-3].split(b"\n")[1:]
    lead = lambda l: len(l) - len(l.lstrip(b" \t\r\f\v"))
    common = min([lead(l) for l in lines[:-1] if l.strip(b" \t\r\f\v")] + [lead(lines[-1])])
    return b'"""\n' + b"\n".join(l[common:].rstrip(b" \t\r\f\v") for l in lines) + b'"""'

def tokens(data):
    """The tokens of a text and the line each begins on."""
    data = data.rstrip(b"\x1a").replace(b"\r\n", b"\n")
    # Splice, keeping for each piece of the spliced text where it came from.
    pieces, starts, at, last = [], [], 0, 0
    for m in SPLICE.finditer(data):
        pieces.append(data[last:m.start()]); starts.append((at, last))
        at += m.start() - last; last = m.end()
    pieces.append(data[last:]); starts.append((at, last))
    text = b"".join(pieces)
    keys = [a for a, _ in starts]
    def origin(p):
        a, o = starts[bisect.bisect_right(keys, p) - 1]
        return o + (p - a)
    def spliced(o):
        # the first spliced position whose origin is at or after o
        i = bisect.bisect_right([b for _, b in starts], o) - 1
        a, b = starts[i]
        piece_end = b + len(pieces[i])
        return a + (o - b) if o <= piece_end else (starts[i + 1][0] if i + 1 < len(starts) else len(text))
    lines = [m.start() for m in re.finditer(b"\n", data)]
    line_of = lambda p: bisect.bisect_left(lines, origin(min(p, len(text) - 1)) if text else 0) + 1
    out, where = [], []
    directive, line_start, pos = False, True, 0
    while pos < len(text):
        restart = None
        for m in TOKEN.finditer(text, pos):
            kind = m.lastgroup
            if kind == "nl":
                if directive:
                    out.append(b"\n"); where.append(m.start())
                directive, line_start = False, True
                continue
            if kind in ("ws", "lc", "bc"):
                continue
            tok = m.group()
            if kind == "raw":
                begin = origin(m.start())
                close = b")" + tok[tok.index(b'"') + 1:-1] + b'"'
                end = data.find(close, origin(m.end() - 1) + 1)
                end = len(data) if end < 0 else end + len(close)
                out.append(data[begin:end]); where.append(m.start())
                line_start = False
                restart = spliced(end)
                break
            if kind == "tb":
                tok = text_block_value(tok)
            if tok == b"#" and line_start:
                directive = True
            line_start = False
            out.append(tok); where.append(m.start())
        if restart is None:
            break
        pos = restart
    if directive:
        out.append(b"\n"); where.append(len(text))
    return out, [line_of(p) for p in where]

def show(tok):
    return "(end of directive)" if tok == b"\n" else "`" + tok.decode("latin-1") + "`"

def token_difference(before, after):
    a, la = tokens(before)
    b, lb = tokens(after)
    if a == b:
        return ""
    i = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
    def around(v):
        return " ".join((">>" + show(t) + "<<") if k == i else show(t)
                        for k, t in enumerate(v[max(0, i - 3):i + 4], max(0, i - 3))) + \
               (" >>(end of text)<<" if i >= len(v) else "")
    line = lambda v, l: l[i] if i < len(l) else (l[-1] if l else 0)
    return (f"token {i + 1}, source line {line(a, la)}: {around(a)}; "
            f"formatted line {line(b, lb)}: {around(b)}")

def run_program(cwd, name):
    """The program run on one file in `cwd`; None when it did not end in time."""
    try:
        return subprocess.run(program + [name] + settings, cwd=cwd, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=limit)
    except subprocess.TimeoutExpired:
        return None

def second_run_difference(first, tmp, name):
    """Formats the formatted text again; "" when it comes back the same."""
    again = os.path.join(tmp, "again")
    os.mkdir(again)
    with open(os.path.join(again, name), "wb") as f:
        f.write(first)
    r = run_program(again, name)
    if r is None:
        return f"the second run did not end after {limit:g} s"
    if r.returncode != 0:
        return f"the second run ended with status {r.returncode}"
    second = open(os.path.join(again, name), "rb").read()
    if second == first:
        return ""
    a, b = first.split(b"\n"), second.split(b"\n")
    n = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
    get = lambda v: v[n].decode("latin-1") if n < len(v) else "(end of text)"
    return f"line {n + 1}: first run [{get(a)}], second run [{get(b)}]"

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
        r = run_program(tmp, name)
        if r is None:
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
        return "ok", "", token_difference(src, after), second_run_difference(after, tmp, name)

files = []
for d in dirs:
    if not os.path.isdir(d):
        sys.exit(f"corpus.sh: not a folder: {d}")
    files += collect(d)

counts = {"ok": 0, "too_long": 0, "fail": 0}
failures = []
too_long = []
token_changes = []
second_run_changes = []
# Processes rather than threads: the token check is Python work.
with concurrent.futures.ProcessPoolExecutor(
        max_workers=jobs, mp_context=multiprocessing.get_context("fork")) as pool:
    for path, (kind, why, *more) in zip(files, pool.map(check, files, chunksize=8)):
        counts[kind] += 1
        if kind == "fail":
            failures.append((path, why))
        elif kind == "too_long":
            too_long.append(path)
        if more and more[0]:
            token_changes.append((path, more[0]))
        if more and more[1]:
            second_run_changes.append((path, more[1]))

print(f"files {len(files)}, ok {counts['ok']}, status 90 {counts['too_long']}, "
      f"failures {counts['fail']}")
print(f"of the {counts['ok']} with status 0: tokens changed {len(token_changes)}, "
      f"changed by a second run {len(second_run_changes)}")
if "-v" in opt:
    for path in too_long:
        print(f"status 90 {path}")
for path, why in failures:
    print(f"FAIL {path}: {why}")
for path, why in token_changes:
    print(f"TOKENS {path}: {why}")
for path, why in second_run_changes:
    print(f"AGAIN {path}: {why}")
sys.exit(1 if failures or token_changes or second_run_changes else 0)
PY
