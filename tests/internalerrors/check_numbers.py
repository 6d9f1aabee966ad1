#!/usr/bin/env python3
"""Checks that every internal-error number of src/ is raised at one place.

A number counts where it is written as a literal (comments and strings
are skipped) in the argument of internalerror, internalerrorproc or
do_internalerror, also as either branch of a ?: there, or in the argument
of a routine that passes one of its parameters on to them (such helpers
are found in src/ itself: a routine whose parameter, or a member of it,
is the argument of an internal-error call).  Through a helper only
numbers of six digits or more count, so that an unrelated routine of the
same name passing small values is not taken for one.  Numbers in tables
(a row that holds the number of its own failure) are data, not places.

Each number used at more than one place is listed with its files and
lines.  With --self-test the checker runs on small fixtures instead."""

import argparse
import bisect
import os
import re
import sys
import tempfile

RAISERS = ("internalerror", "internalerrorproc", "do_internalerror")
NUMBER = re.compile(r"^(\d+)[uUlL]*$")
IDENT = re.compile(r"[A-Za-z_]\w*")
CONTROL = {"if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "decltype", "noexcept"}
HELPER_MIN_DIGITS = 6


def strip(text):
    """The text with comments blanked and the contents of string and
    character literals blanked; offsets and line breaks are kept."""
    out = list(text)
    i, n = 0, len(text)

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")
                                                          or text[i - 1] in "uUL8"):
            m = re.match(r'R"([^ ()\\\n]{0,16})\(', text[i:])
            if not m:
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i + m.end())
            end = n if end < 0 else end + len(m.group(1)) + 2
            blank(i + 2, end - 1)
            i = end
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isdigit())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            blank(i + 1, min(j, n))
            i = j + 1
        else:
            i += 1
    return "".join(out)


class Source:
    def __init__(self, path, shown):
        self.shown = shown
        with open(path, encoding="utf-8", errors="replace") as f:
            self.text = strip(f.read())
        self.lines = [m.start() for m in re.finditer("\n", self.text)]
        # Matching braces, for the routine around a call.
        self.blocks = []
        stack = []
        for m in re.finditer(r"[{}]", self.text):
            if m.group() == "{":
                stack.append(m.start())
            elif stack:
                self.blocks.append((stack.pop(), m.start()))
        self.blocks.sort()

    def line_of(self, offset):
        return bisect.bisect_left(self.lines, offset) + 1

    def where(self, offset):
        return f"{self.shown}:{self.line_of(offset)}"


def close_of(text, i):
    """The offset after the bracket that closes the one at text[i]."""
    depth = 0
    for k in range(i, len(text)):
        if text[k] in "([{":
            depth += 1
        elif text[k] in ")]}":
            depth -= 1
            if depth == 0:
                return k + 1
    return len(text)


def open_of(text, j):
    """The offset of the bracket that opens the one closing at text[j]."""
    depth = 0
    for k in range(j, -1, -1):
        if text[k] in ")]}":
            depth += 1
        elif text[k] in "([{":
            depth -= 1
            if depth == 0:
                return k
    return 0


def split_top(text, seps):
    """text split at the characters of seps outside brackets, with offsets."""
    parts, depth, start = [], 0, 0
    for k, c in enumerate(text):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c in seps and depth == 0:
            parts.append((text[start:k], start))
            start = k + 1
    parts.append((text[start:], start))
    return parts


def arguments(text, paren):
    """The arguments of the call whose "(" is at text[paren], with offsets."""
    end = close_of(text, paren)
    inner = text[paren + 1:end - 1]
    if not inner.strip():
        return []
    return [(a, paren + 1 + off) for a, off in split_top(inner, ",")]


def results(expr, offset):
    """The values an argument can have: (number or None, root name or None,
    offset) for each literal, and each other operand, it may yield."""
    lead = len(expr) - len(expr.lstrip())
    e, offset = expr.strip(), offset + lead
    if not e:
        return []
    q = split_top(e, "?")
    if len(q) > 1:
        rest, roff = e[q[0][1] + len(q[0][0]) + 1:], q[0][1] + len(q[0][0]) + 1
        branches = split_top(rest, ":")
        # "a ? b : c ? d : e" splits into more than two parts; every part after
        # the first "?" is a value or a condition of a nested ?:
        out = []
        for b, boff in branches:
            out += results(b, offset + roff + boff)
        return out
    if e.startswith("{") and e.endswith("}"):
        out = []
        for a, aoff in split_top(e[1:-1], ","):
            out += results(a, offset + 1 + aoff)
        return out
    m = NUMBER.match(e)
    if m:
        return [(int(m.group(1)), None, offset + e.find(m.group(1)))]
    if e.startswith("(") and close_of(e, 0) == len(e):
        return results(e[1:-1], offset + 1)
    m = IDENT.match(e)
    return [(None, m.group(), offset)] if m else []


def parameters(params):
    """The names of a parameter list, in order."""
    names = []
    for p, _ in split_top(params, ","):
        p = split_top(p, "=")[0][0]
        p = re.sub(r"\[[^\]]*\]", "", p)
        ids = [x for x in IDENT.findall(p) if x not in ("const", "volatile")]
        names.append(ids[-1] if ids else "")
    return names


def enclosing_routine(src, offset):
    """(name, parameter names) of the routine whose body holds offset, or
    None inside a lambda or outside any routine."""
    t = src.text
    for start, end in reversed([b for b in src.blocks if b[0] < offset < b[1]]):
        head = t[:start].rstrip()
        head = re.sub(r"(\s*\b(const|override|final|noexcept|mutable)\b)+$", "", head).rstrip()
        head = re.sub(r"\s*->\s*[\w:<>*&\s]+$", "", head).rstrip()
        if not head.endswith(")"):
            continue
        op = open_of(t, len(head) - 1)
        before = t[:op].rstrip()
        if before.endswith("]"):
            return None  # a lambda: its parameters are its own
        m = re.search(r"([A-Za-z_]\w*)$", before)
        if not m:
            continue
        if m.group(1) in CONTROL:
            continue
        return m.group(1), parameters(t[op + 1:len(head) - 1])
    return None


def find_calls(src, names):
    """(name, offset of "(") for each call of one of names in the source."""
    if not names:
        return []
    pat = re.compile(r"\b(" + "|".join(sorted(map(re.escape, names))) + r")\s*\(")
    return [(m.group(1), m.end() - 1) for m in pat.finditer(src.text)]


def scan(src_root):
    """Maps each internal-error number to the places ("file:line") that
    raise it."""
    shown = os.path.dirname(os.path.abspath(src_root))
    sources = []
    for root, dirs, files in os.walk(src_root):
        dirs.sort()
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                path = os.path.join(root, name)
                sources.append(Source(path, os.path.relpath(path, shown)))

    # helpers: routine name -> set of parameter positions that carry a number
    helpers = {}
    places = {}

    def note(number, src, offset, through_helper):
        if through_helper and len(str(number)) < HELPER_MIN_DIGITS:
            return
        places.setdefault(number, []).append(src.where(offset))

    for src in sources:
        for _, paren in find_calls(src, RAISERS):
            for a, off in arguments(src.text, paren):
                for number, root, roff in results(a, off):
                    if number is not None:
                        note(number, src, roff, False)
                        continue
                    r = enclosing_routine(src, roff)
                    if r and root in r[1] and r[0] not in RAISERS:
                        helpers.setdefault(r[0], set()).add(r[1].index(root))
    for src in sources:
        for name, paren in find_calls(src, helpers):
            args = arguments(src.text, paren)
            for i in sorted(helpers[name]):
                if i < len(args):
                    for number, _, roff in results(*args[i]):
                        if number is not None:
                            note(number, src, roff, True)
    return places


def duplicates(places):
    return {n: p for n, p in sorted(places.items()) if len(p) > 1}


def report(dups):
    lines = []
    for number, where in dups.items():
        lines.append(f"internal error {number} is raised at {len(where)} places:")
        lines += [f"  {w}" for w in sorted(where)]
    return lines


# Self-test fixtures: the files of a src/ tree and the duplicates the
# checker must report, as {number: ["src/file:line", ...]}.
SELF_TEST_CASES = [
    ("a number raised twice",
     {"a/one.cpp": "void f() {\n  internalerror(2026010101);\n}\nvoid g() { internalerror(2026010101); }\n"},
     {2026010101: ["src/a/one.cpp:2", "src/a/one.cpp:4"]}),
    ("the same number in two files, through internalerrorproc",
     {"a/one.cpp": "void f() { internalerror(2026010102); }\n",
      "b/two.h": "inline void g() {\n  internalerrorproc(2026010102);\n}\n"},
     {2026010102: ["src/a/one.cpp:1", "src/b/two.h:2"]}),
    ("a number in a comment or a string is not a place",
     {"a/one.cpp": "// internalerror(2026010103) in a comment\n"
                   "/* internalerror(2026010103)\n   across lines */\n"
                   "const char* s = \"internalerror(2026010103)\";\n"
                   "char c = '\"'; const char* t = \"\\\" internalerror(2026010103)\";\n"
                   "const char* r = R\"x(internalerror(2026010103))x\"; char q = '\\'';\n"
                   "void f() { internalerror(2026010103); }  // internal error 2026010103\n"},
     {}),
    ("both branches of a ?: count",
     {"a/one.cpp": "void f(bool b) { internalerror(b ? 2026010104 : 2026010105); }\n"
                   "void g() { internalerror(2026010105); }\n"},
     {2026010105: ["src/a/one.cpp:1", "src/a/one.cpp:2"]}),
    ("a helper that passes its parameter on",
     {"a/one.cpp": "void need(bool ok, int64_t err) {\n  if (!ok) internalerror(err);\n}\n"
                   "void f() { need(true, 2026010106); }\n",
      "b/two.cpp": "void g() {\n  need(false, 2026010106);\n  need(true, 2026010107);\n}\n"},
     {2026010106: ["src/a/one.cpp:4", "src/b/two.cpp:2"]}),
    ("a member of a parameter, and a method",
     {"a/one.cpp": "struct errs { int64_t none, bad; };\n"
                   "void check(int n, const errs& e) { if (n < 0) internalerror(e.bad); }\n"
                   "void Foo::fail_with(int64_t code) const { internalerror(code); }\n"
                   "void f() {\n  check(1, {2026010108, 2026010109});\n  foo.fail_with(2026010108);\n}\n"},
     {2026010108: ["src/a/one.cpp:5", "src/a/one.cpp:6"]}),
    ("small values through a routine of a helper's name are not numbers",
     {"a/one.cpp": "void fail(int64_t nr) { internalerror(nr); }\n"
                   "void f() { fail(0); fail(13); }\n"
                   "void g() { fail(0); fail(13); }\n"},
     {}),
    ("a lambda's parameter is its own",
     {"a/one.cpp": "void setup(int64_t nr) {\n  hook = [](int64_t nr) { internalerror(nr); };\n}\n"
                   "void f() { setup(2026010110); setup(2026010110); }\n"},
     {}),
    ("a set of unique numbers passes",
     {"a/one.cpp": "void f(int x) {\n  if (x) internalerror(2026010111);\n  internalerror(13);\n}\n"
                   "void g(int x) { if (x > 2) internalerror(x == 3 ? 2026010112 : 2026010113); }\n",
      "a/two.h": "inline void h() { do_internalerror(2026010114); internalerrorproc(2026010115); }\n"},
     {}),
]


def self_test():
    failures = []
    for title, files, want in SELF_TEST_CASES:
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "src")
            for name, text in files.items():
                path = os.path.join(src, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            got = {n: sorted(p) for n, p in duplicates(scan(src)).items()}
        if got != {n: sorted(p) for n, p in want.items()}:
            failures.append(f"{title}: reported {got or 'nothing'}, wanted {want or 'nothing'}")
    for f in failures:
        print(f)
    print(f"self-test: {len(SELF_TEST_CASES)} cases, {len(failures)} failures")
    return 1 if failures else 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--src", default=os.path.join(here, "..", "..", "src"))
    ap.add_argument("--list", action="store_true", help="list every number with its places")
    ap.add_argument("--self-test", action="store_true")
    args = ap.parse_args()
    if args.self_test:
        return self_test()
    places = scan(os.path.normpath(args.src))
    if args.list:
        for number, where in sorted(places.items()):
            print(number, " ".join(sorted(where)))
    dups = duplicates(places)
    for line in report(dups):
        print(line)
    print(f"{len(places)} internal-error numbers, {len(dups)} raised at more than one place")
    return 1 if dups else 0


if __name__ == "__main__":
    sys.exit(main())
