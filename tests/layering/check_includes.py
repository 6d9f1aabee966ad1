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
UP = re.compile(r'^up\s+([\w-]+)\s*->\s*([\w-]+)\s*:(.*)$')
FLOORS = re.compile(r'^floors\s*=(.*)$')


class Rules:
    def __init__(self, path):
        self.groups = []  # (name, [patterns], set of allowed groups or None for all)
        self.floors = []  # group names from the ground up
        self.up = {}  # (group, higher group) -> reason
        self.path = path
        errors = []
        with open(path, encoding="utf-8") as f:
            for nr, line in enumerate(f, 1):
                line = line.strip()
                if not line or line.startswith("#"):
                    continue
                m = UP.match(line)
                if m:
                    if (m.group(1), m.group(2)) in self.up:
                        errors.append(f"{path}:{nr}: up row {m.group(1)} -> {m.group(2)} given twice")
                    self.up[(m.group(1), m.group(2))] = m.group(3).strip()
                    continue
                m = FLOORS.match(line)
                if m:
                    self.floors = m.group(1).split()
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
        errors += self._check_floors(path, names)
        if errors:
            raise SystemExit("\n".join(errors))

    def _check_floors(self, path, names):
        """Every group on one floor; a group allows only lower groups; an up
        row runs up and has its reason; "*" only above every other group."""
        errors = []
        if sorted(self.floors) != sorted(names):
            missing = sorted(names - set(self.floors))
            extra = sorted(set(self.floors) - names) + sorted({f for f in self.floors if self.floors.count(f) > 1})
            return [f"{path}: floors must name every group once (missing {missing}, unknown or twice {extra})"]
        floor = {g: i for i, g in enumerate(self.floors)}
        top = min((floor[n] for n, _, a in self.groups if a is None), default=len(self.floors))
        for name, _, allowed in self.groups:
            if allowed is None:
                continue
            if floor[name] > top:
                errors.append(f"{path}: group {name} stands above a group that allows every group")
            for a in sorted(allowed):
                if floor[a] > floor[name]:
                    errors.append(f"{path}: group {name} allows {a}, a higher floor: "
                                  f"make it a row 'up {name} -> {a} : reason'")
        for (a, b), reason in sorted(self.up.items()):
            if a not in names or b not in names:
                errors.append(f"{path}: up row {a} -> {b} names an unknown group")
            elif floor[b] <= floor[a]:
                errors.append(f"{path}: up row {a} -> {b} does not run up: list {b} in the group's row")
            elif not reason:
                errors.append(f"{path}: up row {a} -> {b} gives no reason")
        return errors

    def group_of(self, stem):
        """The group of a path under src/ without its extension."""
        for name, patterns, _ in self.groups:
            for p in patterns:
                if p.endswith("/*") and stem.startswith(p[:-1]) or p == stem:
                    return name
        return None

    def allows(self, group, target):
        if (group, target) in self.up:
            return True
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


def check(src, rules, report_unused=True):
    """Returns the violations as lines "file:line: text"; with report_unused
    also every up row of the rules that no include needs."""
    shown = os.path.dirname(os.path.abspath(src))
    problems = []
    used = set()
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
                    else:
                        used.add((group, target))
    if report_unused:
        for a, b in sorted(set(rules.up) - used):
            problems.append(f"{os.path.relpath(rules.path, shown)}:1: up row {a} -> {b} is needed by no include: remove it")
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
    # Upward includes: allowed only where an up row lists them.
    ("symbols/symdef.cpp", "nodes/node.h", False),
    ("codegen/cgobj.cpp", "nodes/node.h", False),
    ("codegen/cgobj.cpp", "nodegen/ncgcal.h", True),
    ("nodes/node.h", "optimize/optbase.h", True),
    ("objfiles/ogcoff.cpp", "modules/fmodule.h", True),
    ("asmlist/rgbase.h", "codegen/cgbase.h", True),
    ("asmlist/aasmtai.h", "codegen/cgbase.h", False),
]

# Rules texts that must be refused, with a piece of the message.
BAD_RULES = [
    ("a = a/* :\nb = b/* : a c\nc = c/* :\nfloors = a b c\n", "a higher floor"),
    ("a = a/* :\nb = b/* : a\nfloors = a b\nup b -> a : down\n", "does not run up"),
    ("a = a/* :\nb = b/* : a\nfloors = a b\nup a -> b :\n", "no reason"),
    ("a = a/* :\nb = b/* : a\nfloors = a\n", "floors must name every group"),
    ("a = a/* : *\nb = b/* : a\nfloors = a b\n", "above a group that allows every group"),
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
            got = [":".join(p.split(":")[:2]) for p in check(src, rules, report_unused=False)]
        line = 1 if rules.group_of(os.path.splitext(name)[0]) is None else 2
        want = [f"src/{name}:{line}"] if bad else []
        if got != want:
            failures.append(f'{name} with #include "{inc}": reported {got or "nothing"}, wanted {want or "nothing"}')
    for text, want in BAD_RULES:
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "rules.txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            try:
                Rules(path)
                failures.append(f"rules {text!r} accepted, wanted a refusal with '{want}'")
            except SystemExit as e:
                if want not in str(e):
                    failures.append(f"rules {text!r} refused with {e}, wanted '{want}'")
    # An up row that no include needs is reported; one that is needed is not.
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "rules.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write("a = a/* :\nb = b/* : a\nfloors = a b\nup a -> b : why\n")
        os.makedirs(os.path.join(tmp, "src", "a"))
        with open(os.path.join(tmp, "src", "a", "x.cpp"), "w", encoding="utf-8") as f:
            f.write("// no include\n")
        stale = check(os.path.join(tmp, "src"), Rules(path))
        with open(os.path.join(tmp, "src", "a", "x.cpp"), "w", encoding="utf-8") as f:
            f.write('#include "b/y.h"\n')
        needed = check(os.path.join(tmp, "src"), Rules(path))
        if len(stale) != 1 or "needed by no include" not in stale[0] or needed:
            failures.append(f"unused up row: reported {stale} and {needed}, wanted one and none")
    for f in failures:
        print(f)
    cases = len(SELF_TEST_CASES) + len(BAD_RULES) + 1
    print(f"self-test: {cases} cases, {len(failures)} failures")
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
