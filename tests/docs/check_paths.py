#!/usr/bin/env python3
"""Checks that every path README.md and docs/*.md name exists in the tree.

A path is a code span (`...`) made of path characters with at least one
"/", or the target of a Markdown link.  The documents name files in three
ways, tried in this order:
  - by their path from the top of the tree (`rtl/inc/system.pas`,
    `tools/winrun.py`, `src/core/zrk.cpp`; "*" matches as in a shell);
  - compiler files by their path under src/ without the extension
    (`nodes/ncal`, `codegen/cgbase`), or a folder there (`nodes/`);
  - tests by their path under tests/ (`link/cli/win64_exe.test`).
A code span broken over two lines after a "/" is read joined.  Paths of
what a build or an installation makes (`build/...`, `units/...`), absolute
paths and spans with a placeholder (`<name>`) or an option (`-Fl...`) are
not paths of the tree.  Links are resolved from the document's folder.

Each path that is not found is reported as file:line.  With --self-test
the checker runs on a small tree of known good and bad names instead."""

import argparse
import glob
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SPAN = re.compile(r"`([^`]+)`")
LINK = re.compile(r"\]\(([^)\s]+)\)")
PATH = re.compile(r"^[\w.*+-]+(/[\w.*+-]*)+$")
# First components of paths that name what the build, an installation or
# the target system holds, not the tree.
OUTSIDE = {"build", "bin", "units", "lib", "system", "usr", "out"}
SOURCE_EXTS = (".h", ".cpp")


def documents(root):
    docs = [os.path.join(root, "README.md")]
    docs += sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    return [d for d in docs if os.path.exists(d)]


def spans(text):
    """(line, span) for every code span; a span may run over a line break."""
    out = []
    for m in SPAN.finditer(text):
        body = re.sub(r"/\s*\n\s*", "/", m.group(1))
        out.append((text.count("\n", 0, m.start()) + 1, body))
    return out


def exists(root, name):
    def any_match(path):
        return bool(glob.glob(path)) if "*" in path else os.path.exists(path)

    if any_match(os.path.join(root, name)):
        return True
    src = os.path.join(root, "src", name)
    if name.endswith("/") and os.path.isdir(src):
        return True
    if any(any_match(src + ext) for ext in SOURCE_EXTS) or any_match(src):
        return True
    return any_match(os.path.join(root, "tests", name))


def is_tree_path(name):
    if not PATH.match(name) or name.startswith((".", "-")):
        return False
    return name.split("/")[0] not in OUTSIDE


def check(root):
    problems = []
    for doc in documents(root):
        with open(doc, encoding="utf-8") as f:
            text = f.read()
        rel = os.path.relpath(doc, root)
        for line, name in spans(text):
            if is_tree_path(name) and not exists(root, name):
                problems.append(f"{rel}:{line}: `{name}` is not in the tree")
        for m in LINK.finditer(text):
            target = m.group(1).split("#")[0]
            if not target or re.match(r"^[a-z]+:", target):
                continue
            if not os.path.exists(os.path.normpath(os.path.join(os.path.dirname(doc), target))):
                line = text.count("\n", 0, m.start()) + 1
                problems.append(f"{rel}:{line}: link to {target} that is not in the tree")
    return problems


# (document text, number of problems it must give)
SELF_TEST_CASES = [
    ("`nodes/ncal` and `nodes/` and `src/nodes/ncal.cpp`", 0),
    ("`link/cli/hello.test` and `link/cli/\nhello.test`", 0),
    ("`rtl/inc/system.pas`, `rtl/inc/*.pas`, `tools/`", 0),
    ("`build/bin/zrk`, `/usr/lib/x`, `-Fl<dir>/x`, `lib<name>.a`, `a b/c`", 0),
    ("[map](docs/map.md) and [site](https://example.org/x)", 0),
    ("`nodes/nmissing`", 1),
    ("`link/cli/missing.test`", 1),
    ("`rtl/inc/*.inc`", 1),
    ("`nodes/ncal` then\n`rtl/inc/gone.pas`", 1),
    ("[gone](docs/gone.md)", 1),
]


def self_test():
    failures = []
    for text, want in SELF_TEST_CASES:
        with tempfile.TemporaryDirectory() as tmp:
            for path in ["src/nodes/ncal.cpp", "src/nodes/ncal.h", "tests/link/cli/hello.test",
                         "rtl/inc/system.pas", "tools/x.py", "docs/map.md"]:
                os.makedirs(os.path.dirname(os.path.join(tmp, path)), exist_ok=True)
                open(os.path.join(tmp, path), "w").close()
            with open(os.path.join(tmp, "README.md"), "w", encoding="utf-8") as f:
                f.write(text + "\n")
            got = check(tmp)
        if len(got) != want:
            failures.append(f"{text!r}: {len(got)} problem(s) {got}, wanted {want}")
    for f in failures:
        print(f)
    print(f"self-test: {len(SELF_TEST_CASES)} cases, {len(failures)} failures")
    return 1 if failures else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--root", default=os.path.join(HERE, "..", ".."))
    ap.add_argument("--self-test", action="store_true")
    args = ap.parse_args()
    if args.self_test:
        return self_test()
    problems = check(os.path.normpath(args.root))
    for p in problems:
        print(p)
    print(f"{len(problems)} path(s) of the documents not in the tree")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
