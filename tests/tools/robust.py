#!/usr/bin/env python3
"""Feeds the compiler damaged and extreme programs and reports every run
that goes wrong: a signal, a time-out, an internal error, an exit status
other than 0 or 1, a sanitizer report, or status 0 after an Error.

The programs come from the valid sections (;--- name.pas) of the given
lit tests; each that compiles cleanly is cut after every N-th token, has a
token deleted or doubled, identifiers swapped for keywords, numbers made
huge and strings left open.  Deeply nested programs are added on top.
Not a test: run it by hand, e.g.

  tests/tools/robust.py --zrk build/bin/zrk tests/nodegen/cli/*.test \
      tests/modules/cli/*.test

Each fault found is written to --out (default /tmp/zrk-robust) as a
directory holding the files of the run and the compiler's output.
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

KEYWORDS = ["begin", "end", "if", "then", "else", "while", "do", "for", "to", "downto",
            "repeat", "until", "case", "of", "var", "const", "type", "procedure",
            "function", "program", "unit", "uses", "interface", "implementation",
            "record", "array", "string", "nil", "not", "and", "or", "div", "mod",
            "shl", "shr", "in", "set", "packed", "label", "goto", "with", "file",
            "exit", "result", "forward", "operator", "inline", "absolute"]
HUGE = ["18446744073709551616", "-9223372036854775809", "99999999999999999999999999",
        "$FFFFFFFFFFFFFFFFF", "%1" + "0" * 70, "&7777777777777777777777"]

TOKEN = re.compile(r"""
    (?P<space>\s+)
  | (?P<comment>\{[^}]*\}?|\(\*(?:.|\n)*?(?:\*\)|$)|//[^\n]*)
  | (?P<string>(?:'[^'\n]*'?|\#\$?[0-9A-Fa-f]+)+)
  | (?P<number>\$[0-9A-Fa-f]+|%[01]+|&[0-7]+|\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<symbol>:=|<=|>=|<>|\.\.|\*\*|[-+*/=<>()\[\].,;:^@])
  | (?P<other>.)
""", re.X)


def tokens(text):
    """(kind, start, end) of every token but spaces and comments."""
    out = []
    for m in TOKEN.finditer(text):
        if m.lastgroup not in ("space", "comment"):
            out.append((m.lastgroup, m.start(), m.end()))
    return out


def sections(path):
    """The split-file sections of a lit test: {name: text}."""
    files, name, lines = {}, None, []
    with open(path, encoding="latin-1") as f:
        for line in f:
            m = re.match(r";--- (\S+)", line)
            if m:
                if name:
                    files[name] = "".join(lines)
                name, lines = m.group(1), []
            elif name:
                lines.append(line)
    if name:
        files[name] = "".join(lines)
    return files


def variants(text, stride, rng):
    """(label, text) of the damaged copies of one source."""
    toks = tokens(text)
    n = len(toks)
    for i in range(0, n, stride):
        yield "cut%d" % i, text[:toks[i][2]]
    picks = sorted(rng.sample(range(n), min(n, max(1, n // stride))))
    for i in picks:
        _, s, e = toks[i]
        yield "del%d" % i, text[:s] + text[e:]
        yield "dup%d" % i, text[:e] + " " + text[s:e] + text[e:]
    idents = [t for t in toks if t[0] == "ident"]
    for t in rng.sample(idents, min(len(idents), max(1, n // stride))):
        yield "kw%d" % t[1], text[:t[1]] + rng.choice(KEYWORDS) + text[t[2]:]
    for t in [t for t in toks if t[0] == "number"][:40]:
        yield "huge%d" % t[1], text[:t[1]] + rng.choice(HUGE) + text[t[2]:]
    for t in [t for t in toks if t[0] == "string"][:20]:
        cut = text.find("'", t[1])
        if cut >= 0:
            yield "open%d" % t[1], text[:cut + 1] + text[t[2]:]


def program(decls, body):
    return "program deep;\n%s\nbegin\n%s\nend.\n" % (decls, body)


def deep_programs():
    """(label, text) of nested and long programs, built to the limits."""
    v = "var x: LongInt; s: string; b: Boolean; p: ^LongInt;\n"
    yield "parens5000", program(v, "x := " + "(" * 5000 + "1" + ")" * 5000 + ";")
    yield "parens100000", program(v, "x := " + "(" * 100000 + "1" + ")" * 100000 + ";")
    yield "begin300", program(v, "begin " * 300 + "x := 1;" + " end;" * 300)
    yield "begin20000", program(v, "begin " * 20000 + "x := 1;" + " end;" * 20000)
    routines = "".join("procedure p%d;\n" % i for i in range(200)) + \
        "begin end;\n" * 200
    yield "routines200", program(v, "") .replace("begin\n", routines + "begin\n", 1)
    routines = "".join("procedure p%d;\n" % i for i in range(3000)) + "begin end;\n" * 3000
    yield "routines3000", program(v, "").replace("begin\n", routines + "begin\n", 1)
    yield "plus100000", program(v, "x := " + "+".join(["1"] * 100000) + ";")
    yield "plusvar100000", program(v, "x := " + "+".join(["x"] * 100000) + ";")
    yield "minus20000", program(v, "x := " + "-" * 20000 + "1;")
    yield "not20000", program(v, "b := " + "not " * 20000 + "b;")
    yield "concat5000", program(v, "s := " + "+".join(["s"] * 5000) + ";")
    yield "if5000", program(v, "if b then " * 5000 + "x := 1;")
    yield "ifelse5000", program(v, "if b then x := 1 else " * 5000 + "x := 2;")
    yield "while5000", program(v, "while b do " * 5000 + "x := 1;")
    yield "for3000", program("var i: LongInt; x: LongInt;", "for i := 1 to 2 do " * 3000 + "x := 1;")
    yield "repeat3000", program(v, "repeat " * 3000 + "x := 1" + " until b;" * 3000)
    yield "case3000", program(v, "case x of 1: " * 3000 + "x := 1" + " end;" * 3000)
    yield "ptrtype5000", program("type t = " + "^" * 5000 + "LongInt;", "")
    yield "array3000", program("type t = " + "array[1..2] of " * 3000 + "LongInt;", "")
    yield "record3000", program("type t = " + "record a: " * 3000 + "LongInt" + "; end" * 3000 + ";", "")
    yield "deref5000", program(v, "x := p" + "^" * 5000 + ";")
    yield "index5000", program("var a: array[1..2] of LongInt;", "a[" * 5000 + "1" + "]" * 5000 + " := 1;")
    yield "call3000", program("function f(a: LongInt): LongInt; begin f := a end;\nvar x: LongInt;",
                              "x := " + "f(" * 3000 + "1" + ")" * 3000 + ";")
    yield "constexpr5000", program("const c = " + "(" * 5000 + "1" + ")" * 5000 + ";", "")
    yield "constplus50000", program("const c = " + "+".join(["1"] * 50000) + ";", "")
    yield "set3000", program(v, "b := x in [" + ",".join(str(i % 200) for i in range(3000)) + "];")
    yield "longident", program("var " + "a" * 5000 + ": LongInt;", "a" * 5000 + " := 1;")
    yield "longstring", program(v, "s := '" + "x" * 100000 + "';")
    yield "hugeint", program(v, "x := 1" + "0" * 5000 + ";")
    yield "manyvars", program("var " + ",".join("v%d" % i for i in range(20000)) + ": LongInt;", "")
    yield "manystmts", program(v, "x := 1;\n" * 100000)
    yield "comment_open", program(v, "{ x := 1;")
    yield "comment_nest", program(v, "(* " * 3000 + "*)" * 3000)
    yield "dirdeep", "{$IFDEF X}" * 3000 + "program p; begin end." + "{$ENDIF}" * 3000
    yield "dirdeep_def", "{$DEFINE X}" + "{$IFDEF X}" * 3000 + "program p; begin end." + "{$ENDIF}" * 3000
    yield "ifexpr", "{$IF " + "(" * 5000 + "1" + ")" * 5000 + "=1}{$ENDIF}program p; begin end."
    yield "macro", "{$MACRO ON}{$DEFINE a:=a}program p; var a: LongInt; begin a := 1 end."
    yield "include_self", "program p; {$I deep.pas} begin end."
    yield "empty", ""
    yield "nul", "program p;\0 begin end."
    yield "binary", "".join(chr(i) for i in range(256)) * 10


FAULT_PATTERNS = [
    (re.compile(r"Internal error|internal error", re.I), "internal error"),
    (re.compile(r"AddressSanitizer|LeakSanitizer|\.(cpp|h):\d+:\d+: runtime error"), "sanitizer"),
    (re.compile(r"Runtime error|Unknown exception"), "run-time error"),
]


def judge(rc, output, timed_out):
    """Why the run is a fault, or None."""
    if timed_out:
        return "timeout"
    if rc < 0:
        return "signal %d" % -rc
    for pattern, what in FAULT_PATTERNS:
        if pattern.search(output):
            return what
    if rc not in (0, 1):
        return "status %d" % rc
    if rc == 0 and re.search(r"\bError:|\bFatal:", output):
        return "status 0 after an error"
    for line in output.splitlines():
        if re.match(r"(Error|Fatal): (\(\d+\) )?(?!Compilation aborted|There were|Stack Overflow)", line):
            return "message without a position"
    if rc == 1 and not re.search(r"\b(Error|Fatal):|Stack Overflow|Out of memory", output):
        return "status 1 without a message"
    return None


def run_one(zrk, files, main, label, source, timeout, out_dir):
    work = tempfile.mkdtemp(prefix="zrk-robust-")
    try:
        write_files(work, files)
        write_files(work, {main: source})
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0:abort_on_error=0",
                   UBSAN_OPTIONS="print_stacktrace=1")
        timed_out = False
        try:
            p = subprocess.run([zrk, "-Cn", main], cwd=work, capture_output=True,
                               timeout=timeout, env=env)
            rc, output = p.returncode, (p.stdout + p.stderr).decode("latin-1")
        except subprocess.TimeoutExpired as e:
            rc, output, timed_out = 0, ((e.stdout or b"") + (e.stderr or b"")).decode("latin-1"), True
        why = judge(rc, output, timed_out)
        if LOG:
            with open(LOG, "a", encoding="latin-1") as f:
                f.write("".join("%s\t%s\t%d\t%s\n" % (main, label, rc, line) for line in output.splitlines()))
        if why:
            keep = os.path.join(out_dir, "%s-%s" % (os.path.splitext(main)[0], label))
            shutil.rmtree(keep, ignore_errors=True)
            shutil.copytree(work, keep, ignore=shutil.ignore_patterns("*.o", "*.s", "*.ppu", "*.zpu"))
            with open(os.path.join(keep, "OUTPUT"), "w", encoding="latin-1") as f:
                f.write("status %d (%s)\n%s" % (rc, why, output))
            return "%s %s: %s: %s" % (main, label, why, first_line(output, why))
        return None
    finally:
        shutil.rmtree(work, ignore_errors=True)


def first_line(output, why):
    for line in output.splitlines():
        if re.search(r"Internal|Sanitizer|runtime error|Runtime|Error|Fatal", line):
            return line.strip()[:160]
    return why


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("tests", nargs="*")
    ap.add_argument("--zrk", default="build/bin/zrk")
    ap.add_argument("--stride", type=int, default=25, help="cut after every N-th token")
    ap.add_argument("--timeout", type=float, default=20)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--out", default="/tmp/zrk-robust")
    ap.add_argument("--no-deep", action="store_true", help="skip the nested programs")
    args = ap.parse_args()
    zrk = os.path.abspath(args.zrk)
    os.makedirs(args.out, exist_ok=True)
    rng = random.Random(args.seed)
    jobs = []
    if not args.no_deep:
        for label, text in deep_programs():
            jobs.append(({}, "deep.pas", label, text))
    for test in args.tests:
        files = sections(test)
        for name, text in files.items():
            if not name.endswith((".pas", ".pp")):
                continue
            # Only sources that compile cleanly are worth damaging.
            if not compiles_cleanly(zrk, files, name, args.timeout):
                continue
            stem = os.path.splitext(os.path.basename(test))[0] + "." + name
            for label, source in variants(text, args.stride, rng):
                jobs.append((files, name, stem + "-" + label, source))
    print("%d runs" % len(jobs), flush=True)
    faults = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for result in pool.map(lambda j: run_one(zrk, j[0], j[1], j[2], j[3], args.timeout, args.out), jobs):
            if result:
                faults += 1
                print(result, flush=True)
    print("%d faults" % faults)
    return 1 if faults else 0


LOG = os.environ.get("ZRK_ROBUST_LOG")


def write_files(work, files):
    for name, text in files.items():
        path = os.path.join(work, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="latin-1") as f:
            f.write(text)


def compiles_cleanly(zrk, files, main, timeout):
    work = tempfile.mkdtemp(prefix="zrk-robust-")
    try:
        write_files(work, files)
        try:
            p = subprocess.run([zrk, "-Cn", main], cwd=work, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return False
        return p.returncode == 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
