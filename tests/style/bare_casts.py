#!/usr/bin/env python3
"""A ratchet on bare casts: counts, per class family that has checked casts
(core/casts.h), the static_casts of src/ to a pointer or reference of one of
the family's classes, and fails when a family has more than the ceiling that
bare_casts.txt holds, listing the family's casts.  When a family has fewer,
it passes and asks for its ceiling to be lowered, so the counts can only go
down.  Such a cast goes through cast<>, dyn_cast<> or a typed accessor.

A family is a root class with every class that descends from it in src/
(the "class X : public Y" heads), and every alias ("using X = Y;") of one of
them.  Comments and the contents of string literals are skipped.  With
--self-test the counter runs on small fixtures instead."""

import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "internalerrors"))
from check_numbers import strip  # noqa: E402

# The families by their name in bare_casts.txt, and their root classes.
FAMILIES = {
    "nodes": "tnode",
    "definitions": "TDefEntry",
    "symbols": "TSymEntry",
    "assembler-items": "tai",
    "symbol-tables": "TSymtable",
}

CLASS_HEAD = re.compile(r"\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?:([^{;]*)\{")
BASE = re.compile(r"(?:public|protected|private)?\s*(?:virtual\s+)?([A-Za-z_]\w*)\s*(?:<[^>]*>)?\s*$")
ALIAS = re.compile(r"\busing\s+(\w+)\s*=\s*(\w+)\s*;")
CAST = re.compile(r"\bstatic_cast\s*<\s*(?:const\s+)?(?:::)?(?:\w+\s*::\s*)*([A-Za-z_]\w*)\s*(?:const\s*)?[*&]")


def sources(src):
    """(path, comment-stripped text) of every C++ file of src, in order."""
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                path = os.path.join(root, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    yield path, strip(f.read())


def family_members(texts):
    """family name -> the set of class names that belong to it."""
    parents = {}
    aliases = {}
    for text in texts:
        for m in CLASS_HEAD.finditer(text):
            for part in m.group(2).split(","):
                b = BASE.search(part.strip())
                if b:
                    parents.setdefault(m.group(1), set()).add(b.group(1))
        for m in ALIAS.finditer(text):
            aliases[m.group(1)] = m.group(2)
    members = {}
    for fam, root in FAMILIES.items():
        names = {root}
        grew = True
        while grew:
            grew = False
            for cls, bases in parents.items():
                if cls not in names and bases & names:
                    names.add(cls)
                    grew = True
            for alias, target in aliases.items():
                if alias not in names and target in names:
                    names.add(alias)
                    grew = True
        members[fam] = names
    return members


def count(files):
    """family -> [(path, line, class)] of its bare casts, for [(path, text)]."""
    members = family_members(text for _, text in files)
    found = {fam: [] for fam in FAMILIES}
    for path, text in files:
        for m in CAST.finditer(text):
            for fam, names in members.items():
                if m.group(1) in names:
                    found[fam].append((path, text.count("\n", 0, m.start()) + 1, m.group(1)))
    return found


def read_ceilings(path):
    ceilings = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                fam, n = line.split()
                ceilings[fam] = int(n)
    return ceilings


# (source text, {family: count} that must be found)
SELF_TEST_CASES = [
    ("class tai {};\nclass tai_label : public tai {};\nclass taicpu final : public tai_label, public X {};\n"
     "void f(tai* p) { g(static_cast<tai_label*>(p)); h(*static_cast<const taicpu *>(p)); "
     "k(static_cast<zrk::tai_label*>(p)); }\n",
     {"assembler-items": 3}),
    ("class TSymtable {};\nclass tstoredsymtable : public TSymtable {};\nclass tObjectSymtable : public tstoredsymtable {};\n"
     "using tobjectsymtable = tObjectSymtable;\n"
     "void f(TSymtable* s) { static_cast<tobjectsymtable&>(*s); static_cast<TSymtable*>(s); }\n",
     {"symbol-tables": 2}),
    ("class tnode {};\ntemplate <class T> class tunarynode : public tnode {};\nclass tcallnode : public tunarynode<int> {};\n"
     "// static_cast<tcallnode*>(p)\nvoid f() { s(\"static_cast<tcallnode*>\"); static_cast<tcallnode*>(p); "
     "static_cast<int>(x); static_cast<tcallnodes*>(q); }\n",
     {"nodes": 1}),
]


def self_test():
    failures = []
    for text, want in SELF_TEST_CASES:
        found = count([("t.cpp", strip(text))])
        got = {fam: len(v) for fam, v in found.items() if v}
        if got != want:
            failures.append(f"{text!r}: found {got}, wanted {want}")
    for f in failures:
        print(f)
    print(f"self-test: {len(SELF_TEST_CASES)} cases, {len(failures)} failures")
    return 1 if failures else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--src", default=os.path.join(HERE, "..", "..", "src"))
    ap.add_argument("--ceiling", default=os.path.join(HERE, "bare_casts.txt"))
    ap.add_argument("--self-test", action="store_true")
    args = ap.parse_args()
    if args.self_test:
        return self_test()
    src = os.path.normpath(args.src)
    shown = os.path.dirname(os.path.abspath(src))
    ceilings = read_ceilings(args.ceiling)
    found = count(list(sources(src)))
    status = 0
    for fam in FAMILIES:
        casts, ceiling = found[fam], ceilings.get(fam, 0)
        print(f"{fam}: {len(casts)} bare cast(s); the ceiling is {ceiling}")
        if len(casts) > ceiling:
            for path, line, cls in casts:
                print(f"  {os.path.relpath(path, shown)}:{line}: static_cast to {cls}")
            print(f"  more than the ceiling: use cast<>, dyn_cast<> or isa<> (core/casts.h)")
            status = 1
        elif len(casts) < ceiling:
            print(f"  fewer than the ceiling: lower it to {len(casts)} in {os.path.relpath(args.ceiling)}")
    return status


if __name__ == "__main__":
    sys.exit(main())
