#!/usr/bin/env python3
"""Runs lit with the job count of the ctest run that started it.

    run_lit.py --lit LIT --share N [lit arguments...]

The job count is ZRK_LIT_JOBS when set; otherwise the parallel level of the
ctest that started this script (its -j N, -jN, --parallel N, or the
CTEST_PARALLEL_LEVEL it read), divided by --share, the number of lit runs
that ctest runs side by side; otherwise (not under ctest, or ctest without
a level) half the processors.  lit never gets fewer than one job.
With --self-test it checks the reading of ctest command lines instead."""

import os
import re
import sys


def ctest_level(argv, env):
    """The parallel level a ctest command line asks for, or None."""
    if not argv or not os.path.basename(argv[0]).startswith("ctest"):
        return None
    level = None
    args = argv[1:]
    for i, a in enumerate(args):
        m = re.fullmatch(r"(?:-j|--parallel=?)(\d*)", a)
        if not m:
            continue
        if m.group(1):
            level = int(m.group(1))
        elif i + 1 < len(args) and args[i + 1].isdigit():
            level = int(args[i + 1])
        else:
            level = os.cpu_count() or 1
    if level is None and env.get("CTEST_PARALLEL_LEVEL", "").isdigit():
        level = int(env["CTEST_PARALLEL_LEVEL"])
    return level


def parent_argv():
    try:
        with open(f"/proc/{os.getppid()}/cmdline", "rb") as f:
            return [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
    except OSError:
        return []


def jobs(share, argv, env):
    if env.get("ZRK_LIT_JOBS", "").isdigit():
        return max(1, int(env["ZRK_LIT_JOBS"]))
    level = ctest_level(argv, env)
    if level is None:
        return max(1, (os.cpu_count() or 2) // 2)
    return max(1, level // max(1, share))


SELF_TEST_CASES = [
    (["ctest", "--test-dir", "build", "-j6"], {}, 2, 3),
    (["/usr/bin/ctest", "-j", "8", "--output-on-failure"], {}, 2, 4),
    (["ctest", "--parallel", "3"], {}, 2, 1),
    (["ctest", "--parallel=12"], {}, 1, 12),
    (["ctest", "-j1"], {}, 2, 1),
    (["ctest"], {"CTEST_PARALLEL_LEVEL": "10"}, 2, 5),
    (["ctest", "-j4"], {"ZRK_LIT_JOBS": "7"}, 2, 7),
]


def self_test():
    failures = []
    for argv, env, share, want in SELF_TEST_CASES:
        got = jobs(share, argv, env)
        if got != want:
            failures.append(f"{argv} {env} share {share}: {got} jobs, wanted {want}")
    if ctest_level(["make", "-j6"], {}) is not None:
        failures.append("a command that is not ctest was read as ctest")
    for f in failures:
        print(f)
    print(f"self-test: {len(SELF_TEST_CASES) + 1} cases, {len(failures)} failures")
    return 1 if failures else 0


def main():
    args = sys.argv[1:]
    if args == ["--self-test"]:
        return self_test()
    if len(args) < 4 or args[0] != "--lit" or args[2] != "--share":
        sys.exit("usage: run_lit.py --lit LIT --share N [lit arguments...]")
    lit, share, rest = args[1], int(args[3]), args[4:]
    n = jobs(share, parent_argv(), os.environ)
    sys.stdout.flush()
    os.execv(sys.executable, [sys.executable, lit, f"-j{n}"] + rest)


if __name__ == "__main__":
    sys.exit(main())
