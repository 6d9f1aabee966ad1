#!/usr/bin/env python3
"""Checks every #include "folder/file.h" of src/ against the include
directions of rules.txt and reports each one that is not allowed as
file:line.  With --self-test it runs the checker on a small tree of
known good and bad includes instead."""

import argparse
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')
ROW = re.compile(r'^([\w-]+)\s*=\s*([^:]+):(.*)$')


class Rules:
    def __init__(self, path):
        self.groups = []  # (name, [patterns], set of allowed groups or None for all)
        errors = []
        with open(path, encoding="utf-8") as f:
            for nr, line in enumerate(f, 1):
                line = line.strip()
                if not line or line.startswith("#"):
                    continue
                m = ROW.match(line)
                if not m:
                    errors.append(f"{path}:{nr}: not a rule row")
                    continue
                allowed = m.group(3).split()
                self.groups.append((m.group(1), m.group(2).split(),
                                    None if allowed == ["*"] else set(allowed)))
        names = {g[0] for g in self.groups}
        for name, _, allowed in self.groups:
            for a in sorted((allowed or set()) - names):
                errors.append(f"{path}: group {name} allows the unknown group {a}")
        if errors:
            raise SystemExit("\n".join(errors))

    def group_of(self, stem):
        """The group of a path under src/ without its extension."""
        for name, patterns, _ in self.groups:
            for p in patterns:
                if p.endswith("/*") and stem.startswith(p[:-1]) or p == stem:
                    return name
        return None

    def allows(self, group, target):
        for name, _, allowed in self.groups:
            if name == group:
                return allowed is None or target == group or target in allowed
        return False


def subsystem_folders(src):
    """The subsystem folders named by src/CMakeLists.txt."""
    path = os.path.join(src, "CMakeLists.txt")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        m = re.search(r"foreach\(sub\s+([^)]*)\)", f.read())
    return m.group(1).split() if m else []


def check(src, rules):
    """Returns the violations as lines "file:line: text"."""
    shown = os.path.dirname(os.path.abspath(src))
    problems = []
    for folder in subsystem_folders(src):
        if rules.group_of(folder + "/x") is None:
            problems.append(f"{os.path.relpath(os.path.join(src, 'CMakeLists.txt'), shown)}:1: "
                            f"folder {folder} has no rule")
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            stem = os.path.splitext(os.path.relpath(path, src))[0].replace(os.sep, "/")
            where = os.path.relpath(path, shown)
            group = rules.group_of(stem)
            if group is None:
                problems.append(f"{where}:1: file belongs to no group")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for nr, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    inc = m.group(1)
                    if "/" not in inc:
                        problems.append(f'{where}:{nr}: #include "{inc}" names no folder')
                        continue
                    target = rules.group_of(os.path.splitext(inc)[0])
                    if target is None:
                        problems.append(f'{where}:{nr}: #include "{inc}" is in no group')
                    elif not rules.allows(group, target):
                        problems.append(f'{where}:{nr}: #include "{inc}": {group} may not include {target}')
    return sorted(problems)


# Self-test cases: a file, the include on its line 2, and whether that
# include must be reported.
SELF_TEST_CASES = [
    ("core/cutils.cpp", "scanner/scanner.h", True),
    ("core/verbose.cpp", "modules/fmodule.h", True),
    ("core/cfileutl.cpp", "core/options.h", True),  # a driver header
    ("core/globals.cpp", "core/msgnames.h", False),
    ("core/options.cpp", "link/link.h", False),
    ("core/zrk.cpp", "debuginfo/dbgdwarf.h", False),
    ("modules/fmodule.cpp", "scanner/scanner.h", True),
    ("modules/fmodule.cpp", "symbols/symtable.h", False),
    ("modules/pmodules.cpp", "parser/pbase.h", False),
    ("symbols/symtable.cpp", "link/link.h", True),
    ("symbols/symdef.cpp", "modules/fmodule.h", False),
    ("symbols/symdef.cpp", "modules/pmodules.h", True),
    ("scanner/scandir.cpp", "symbols/symtable.h", False),
    ("scanner/scandir.cpp", "link/link.h", True),
    ("scanner/scandir.cpp", "asmout/rabase.h", True),
    ("asmlist/aasmcpu.cpp", "parser/pbase.h", True),
    ("codegen/cgobj.cpp", "parser/pexpr.h", True),
    ("nodegen/ncgcal.cpp", "parser/psub.h", True),
    ("asmout/assemble.cpp", "parser/pbase.h", True),
    ("link/link.cpp", "parser/pbase.h", True),
    ("objfiles/ogbase.cpp", "parser/pbase.h", True),
    ("debuginfo/dbgdwarf.cpp", "parser/pbase.h", True),
    ("parser/psub.cpp", "codegen/cgobj.h", False),
    ("link/link.cpp", "scanner/scandir.h", False),
    ("scanner/tokens.h", "nosuch/thing.h", True),
    ("scanner/tokens.cpp", "tokens.h", True),
    ("elsewhere/x.cpp", "core/cutils.h", True),
]


def self_test(rules):
    """Each case in a tree of its own: a bad include must be the one problem
    reported, at its file and line; a good one must give none."""
    failures = []
    for name, inc, bad in SELF_TEST_CASES:
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "src")
            path = os.path.join(src, name)
            os.makedirs(os.path.dirname(path))
            with open(path, "w", encoding="utf-8") as f:
                f.write(f'// one case\n#include "{inc}"\n#include <vector>\n')
            got = [":".join(p.split(":")[:2]) for p in check(src, rules)]
        line = 1 if rules.group_of(os.path.splitext(name)[0]) is None else 2
        want = [f"src/{name}:{line}"] if bad else []
        if got != want:
            failures.append(f'{name} with #include "{inc}": reported {got or "nothing"}, wanted {want or "nothing"}')
    for f in failures:
        print(f)
    print(f"self-test: {len(SELF_TEST_CASES)} cases, {len(failures)} failures")
    return 1 if failures else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--rules", default=os.path.join(HERE, "rules.txt"))
    ap.add_argument("--src", default=os.path.join(HERE, "..", "..", "src"))
    ap.add_argument("--self-test", action="store_true")
    args = ap.parse_args()
    rules = Rules(args.rules)
    if args.self_test:
        return self_test(rules)
    problems = check(os.path.normpath(args.src), rules)
    for p in problems:
        print(p)
    print(f"{len(problems)} include(s) against the layering rules")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
