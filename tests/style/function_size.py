#!/usr/bin/env python3
"""A ratchet on long functions: counts the functions of src/ longer than
--lines lines and fails when there are more than the ceiling that
function_size.txt holds, listing the long functions, longest first.  When
there are fewer, it passes and asks for the ceiling to be lowered, so the
count can only go down.

A function is a brace-enclosed body whose head ends in a parameter list
(after const, override, noexcept and a trailing return type) that follows
a name: not a control statement, not a lambda, not an initializer.  Its
length counts the lines from its name to its closing brace.  Comments and
the contents of string literals are skipped.  With --self-test the counter
runs on small fixtures instead."""

import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "internalerrors"))
from check_numbers import CONTROL, close_of, open_of, strip  # noqa: E402

QUALIFIERS = re.compile(r"(\s*\b(const|override|final|noexcept|mutable)\b)+$")
TRAILING_RETURN = re.compile(r"\s*->\s*[\w:<>*&,\s]+$")
NAME = re.compile(r"((?:[A-Za-z_]\w*::)*(?:operator\s*\S+?|~?[A-Za-z_]\w*))\s*$")
MEMBER = re.compile(r"[A-Za-z_][\w:<>]*\s*$")
WINDOW = 400  # characters looked at before a brace


def back(t, k):
    """k moved back over white space: t[k - 1] is the last character before."""
    while k > 0 and t[k - 1].isspace():
        k -= 1
    return k


def tail(t, k):
    return t[max(0, k - WINDOW):k]


def head_end(t, k):
    """The end of a function head that ends at k, past qualifiers, a
    trailing return type and a constructor's member initializers."""
    k = back(t, k)
    for pattern in (QUALIFIERS, TRAILING_RETURN):
        m = pattern.search(tail(t, k))
        if m:
            k = back(t, k - (len(m.group(0))))
    end = k
    while k > 0 and t[k - 1] in ")}":
        j = open_of(t, k - 1)
        m = MEMBER.search(tail(t, j))
        if not m:
            break
        q = back(t, j - len(m.group(0)))
        if q > 0 and t[q - 1] == ",":
            k = back(t, q - 1)
            continue
        if q > 1 and t[q - 1] == ":" and t[q - 2] != ":" and back(t, q - 1) > 0 and t[back(t, q - 1) - 1] == ")":
            return back(t, q - 1)
        break
    return end


def functions(text):
    """(name, first line, lines) of every outermost function body."""
    t = strip(text)
    out = []
    i = 0
    while True:
        i = t.find("{", i)
        if i < 0:
            return out
        k = head_end(t, i)
        if k > 0 and t[k - 1] == ")":
            op = open_of(t, k - 1)
            before = tail(t, op)
            m = NAME.search(before)
            if m and not before.rstrip().endswith("]") and m.group(1) not in CONTROL:
                end = close_of(t, i)
                first = t.count("\n", 0, op - len(before) + m.start(1)) + 1
                last = t.count("\n", 0, end - 1) + 1
                out.append((m.group(1), first, last - first + 1))
                i = end
                continue
        i += 1


def scan(src, limit):
    """(lines, name, file:line) of every function over limit lines."""
    shown = os.path.dirname(os.path.abspath(src))
    long_ones = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for fn, line, lines in functions(text):
                if lines > limit:
                    long_ones.append((lines, fn, f"{os.path.relpath(path, shown)}:{line}"))
    return sorted(long_ones, key=lambda x: (-x[0], x[2]))


# (source text, [(name, lines)] that must be found)
SELF_TEST_CASES = [
    ("int f(int a) {\n  return a;\n}\n", [("f", 3)]),
    ("void A::g() const {\n  if (x) {\n    y();\n  }\n}\n", [("A::g", 5)]),
    ("auto h()\n    -> int {\n  return 1;\n}\n", [("h", 4)]),
    ("const int t[] = {1,\n 2};\nstruct S {\n  int m() { return 0; }\n};\n", [("m", 1)]),
    ("void k() {\n  auto l = [](int a) {\n    return a;\n  };\n  // }\n  s(\"}\");\n}\n", [("k", 7)]),
    ("namespace n {\nclass C {\n  bool operator==(const C&) const {\n    return true;\n  }\n};\n}\n",
     [("operator==", 3)]),
    ("A::A(int x) : b(x), c{x} {\n  go();\n}\n", [("A::A", 3)]),
]


def self_test():
    failures = []
    for text, want in SELF_TEST_CASES:
        got = [(n, lines) for n, _, lines in functions(text)]
        if got != want:
            failures.append(f"{text!r}: found {got}, wanted {want}")
    for f in failures:
        print(f)
    print(f"self-test: {len(SELF_TEST_CASES)} cases, {len(failures)} failures")
    return 1 if failures else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--src", default=os.path.join(HERE, "..", "..", "src"))
    ap.add_argument("--lines", type=int, default=100)
    ap.add_argument("--ceiling", default=os.path.join(HERE, "function_size.txt"))
    ap.add_argument("--self-test", action="store_true")
    args = ap.parse_args()
    if args.self_test:
        return self_test()
    with open(args.ceiling, encoding="utf-8") as f:
        ceiling = int(next(line for line in f if line.strip() and not line.startswith("#")))
    long_ones = scan(os.path.normpath(args.src), args.lines)
    for lines, name, where in long_ones:
        print(f"{where}: {name}: {lines} lines")
    count = len(long_ones)
    print(f"{count} function(s) over {args.lines} lines; the ceiling is {ceiling}")
    if count > ceiling:
        print("more than the ceiling: split the new long function(s) into named helpers")
        return 1
    if count < ceiling:
        print(f"fewer than the ceiling: lower it to {count} in {os.path.relpath(args.ceiling)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
