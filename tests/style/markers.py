#!/usr/bin/env python3
"""Nothing unbuilt hides: every piece of src/ and rtl/ left unbuilt says so
in one comment line of one form,

    // not built: <why>          (C++, assembler, Pascal)
    { not built: <why> }         (Pascal)

and this check lists those lines with their files.  It fails when a
comment carries a marker of pending work of the older kinds (TODO, FIXME,
XXX, "completed with ... work", "for now", "not yet built/implemented/
supported", "no code yet", a "not built" of another form), or when the
list of "not built:" lines differs from not_built.txt (a piece built, or
a new one left out: update the list with the change).  With --update the
list is rewritten; with --self-test the scanner runs on small fixtures.

Only comments are read: messages and string literals may say what they
like.  A comment that runs over several lines is read as one text, so a
marker split by a line break is found too."""

import argparse
import collections
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
LIST = os.path.join(HERE, "not_built.txt")
DIRS = ("src", "rtl")
CPP = (".cpp", ".h", ".s", ".S")
PASCAL = (".pas", ".pp", ".inc")

MARKERS = re.compile(
    r"\b(TODO|FIXME|XXX)\b|completed with|\bfor now\b|"
    r"\bnot yet (built|implemented|supported)\b|\bnot implemented\b|"
    r"\bno code yet\b|\bcomes? with the [\w ,-]+ work\b|\bnot built\b(?!:)",
    re.IGNORECASE)
NOT_BUILT = re.compile(r"^\s*(?://|\{)\s*not built: (.+?)\s*\}?\s*$")


def line_comment(line, pascal):
    """The comment text on one line and whether a Pascal brace comment
    stays open at its end (string literals are passed over)."""
    out = []
    quote = None
    i = 0
    while i < len(line):
        c = line[i]
        if quote:
            if c == "\\" and not pascal:
                i += 2
                continue
            if c == quote:
                quote = None
        elif c in "\"'" and not (pascal and c == '"'):
            quote = c
        elif line.startswith("//", i):
            out.append(line[i + 2:])
            return " ".join(out), False
        elif pascal and c == "{":
            j = line.find("}", i)
            if j < 0:
                out.append(line[i + 1:])
                return " ".join(out), True
            out.append(line[i + 1:j])
            i = j
        elif pascal and line.startswith("(*", i):
            j = line.find("*)", i)
            if j < 0:
                out.append(line[i + 2:])
                return " ".join(out), True
            out.append(line[i + 2:j])
            i = j + 1
        i += 1
    return " ".join(out), False


def comment_blocks(text, pascal):
    """(first line, comment text) of each run of lines carrying comments."""
    blocks = []
    current = None
    inside = False
    for no, line in enumerate(text.splitlines(), 1):
        if inside:
            end = min([k for k in (line.find("}"), line.find("*)")) if k >= 0], default=-1)
            if end < 0:
                part, more = line, True
            else:
                rest, more = line_comment(line[end + 1:], pascal)
                part = line[:end] + " " + rest
            inside = more
        else:
            part, inside = line_comment(line, pascal)
        if part.strip():
            if current is None:
                current = [no, []]
                blocks.append(current)
            current[1].append(part.strip())
        else:
            current = None
    return [(no, " ".join(parts)) for no, parts in blocks]


def scan_text(text, name):
    """(markers, not-built lines) of one file: (line, text) each."""
    pascal = name.endswith(PASCAL)
    markers = []
    for no, block in comment_blocks(text, pascal):
        m = MARKERS.search(block)
        if m:
            markers.append((no, m.group(0)))
    notbuilt = []
    for no, line in enumerate(text.splitlines(), 1):
        m = NOT_BUILT.match(line)
        if m:
            notbuilt.append((no, m.group(1)))
    return markers, notbuilt


def scan(root):
    markers = []
    notbuilt = []
    for d in DIRS:
        for base, dirs, files in os.walk(os.path.join(root, d)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(CPP + PASCAL):
                    continue
                path = os.path.join(base, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                found, nb = scan_text(text, name)
                markers += [(rel, no, what) for no, what in found]
                notbuilt += [(rel, no, why) for no, why in nb]
    return markers, notbuilt


def read_list(path):
    entries = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.strip() and not line.startswith("#"):
                entries.append(line)
    return entries


def write_list(path, entries):
    with open(path, "w", encoding="utf-8") as f:
        f.write("# The pieces left unbuilt, one \"not built:\" comment line each, by file\n")
        f.write("# (tests/style/markers.py; rewrite with --update after a change).\n")
        for e in entries:
            f.write(e + "\n")


# (file name, text, [marker], [not-built reason])
SELF_TEST_CASES = [
    ("a.cpp", "int x;  // TODO: more\n", ["TODO"], []),
    ("a.cpp", "// This is completed\n// with class work.\nint y;\n", ["completed with"], []),
    ("a.cpp", 'message("not yet supported");  // fine\n', [], []),
    ("a.cpp", "  // not built: no such thing here\n", [], ["no such thing here"]),
    ("a.cpp", "  // Not built.\n", ["Not built"], []),
    ("a.cpp", 'const char* s = "// TODO";\n', [], []),
    ("b.pas", "{ not built: the Windows form }\nx := 1; { fine for now }\n", ["for now"], ["the Windows form"]),
    ("b.pas", "s := '{ TODO }';\n(* a FIXME\n  over lines *)\n", ["FIXME"], []),
    ("b.inc", "{ a comment\n  that spans, TODO\n}\n", ["TODO"], []),
]


def self_test():
    failures = []
    for name, text, want_markers, want_reasons in SELF_TEST_CASES:
        markers, notbuilt = scan_text(text, name)
        got = ([m for _, m in markers], [r for _, r in notbuilt])
        if got != (want_markers, want_reasons):
            failures.append(f"{name} {text!r}: found {got}, wanted {(want_markers, want_reasons)}")
    for f in failures:
        print(f)
    print(f"self-test: {len(SELF_TEST_CASES)} cases, {len(failures)} failures")
    return 1 if failures else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--root", default=ROOT)
    ap.add_argument("--list", default=LIST)
    ap.add_argument("--update", action="store_true")
    ap.add_argument("--self-test", action="store_true")
    args = ap.parse_args()
    if args.self_test:
        return self_test()
    markers, notbuilt = scan(os.path.normpath(args.root))
    entries = sorted(f"{rel}: {why}" for rel, _, why in notbuilt)
    for rel, no, why in notbuilt:
        print(f"{rel}:{no}: not built: {why}")
    print(f"{len(notbuilt)} \"not built:\" line(s)")
    status = 0
    for rel, no, what in markers:
        print(f"{rel}:{no}: a marker of pending work ({what!r}): build it or say \"not built: <why>\"")
        status = 1
    if args.update:
        write_list(args.list, entries)
        print(f"{os.path.relpath(args.list)} rewritten")
        return status
    expected = read_list(args.list)
    have = collections.Counter(entries)
    want = collections.Counter(expected)
    for e in sorted((have - want).elements()):
        print(f"new, not in {os.path.basename(args.list)}: {e}")
        status = 1
    for e in sorted((want - have).elements()):
        print(f"listed in {os.path.basename(args.list)}, no longer in the tree: {e}")
        status = 1
    if status == 0:
        print("the list matches")
    return status


if __name__ == "__main__":
    sys.exit(main())
