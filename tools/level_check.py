#!/usr/bin/env python3
"""Compiles the programs of lit tests at -O1, -O2, -O3 and -O4, runs them
under qemu-aarch64 and checks that every level prints the same as -O1.

    tools/level_check.py --zrk build/bin/zrk tests/nodegen/cli/programs_sort.test ...

A program of a test is a pair of RUN lines: `%zrk [options] name.pas`
followed by `qemu-aarch64 ./name` with no arguments and no input
redirection (after `not` for a program that ends with a run-time error,
and with `2>&1` for one whose messages are checked), whose source is a
section of the test.  Its options are kept
except the level ones (-O...); all the sections of the test (;--- name) are
written beside it, so the units it uses are found.  A program whose output
-O4 may change on purpose is named with --skip-o4 test:name.pas and
compared at -O1..-O3 only: under FASTMATH floating-point results may
differ, and under ORDERFIELDS the fields of a class move (a program that
prints field offsets).

--level "-O2 -OoNOPEEPHOLE" (repeated) compares other option sets
instead, the first one given being the reference.  The output and the exit
status of every run are compared; a compile that fails at any level is a
failure too.  Prints one line per program and
exits 1 when any program differs.

An option set that names the Darwin or iOS target (-Tdarwin, -Tios) makes
Mach-O programs; --darwin-runner names the runner (zrk-machorun) that
qemu-aarch64 runs them with, so that they are compared with the Linux
runs:

    tools/level_check.py --zrk build/bin/zrk --darwin-runner build/bin/zrk-machorun \
        --level=-O1 --level="-O1 -Tdarwin" --level="-O2 -Tios" tests...

--tests-of names a lit test whose level_check.py runs name the tests to
read (its %S paths taken from its own folder), for comparing the same
programs in another way.
"""

import argparse
import concurrent.futures
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from asm_golden import clean_env, split_test  # noqa: E402  one reading of tests, one clean environment

LEVELS = ["-O1", "-O2", "-O3", "-O4"]
RUN = re.compile(r"^;\s*RUN:\s*(.*)$")
MACHO_TARGETS = ("-Tdarwin", "-Tios")


def run_commands(path):
    """The RUN lines of a test split into commands (`&&` and `|` ends one)."""
    commands = []
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            m = RUN.match(line)
            if not m:
                continue
            for piece in re.split(r"&&", m.group(1)):
                commands.append(piece.strip())
    return commands


def find_programs(path):
    """(main file, options) of every program the test compiles and runs."""
    programs = []
    compiled = {}
    for command in run_commands(path):
        try:
            words = shlex.split(command.split("|")[0], posix=True)
        except ValueError:
            # A quotation that goes on in the next command: not a compile
            # or a run this script reads.
            continue
        # A run that is expected to fail, and its messages taken along.
        if words and words[0] == "not":
            words = words[1:]
        words = [w for w in words if w != "2>&1"]
        if not words:
            continue
        if words[0] == "%zrk":
            sources = [w for w in words[1:] if w.endswith((".pas", ".pp", ".lpr"))]
            if len(sources) == 1 and "/" not in sources[0]:
                options = [w for w in words[1:] if w != sources[0] and not w.startswith("-O")]
                compiled[os.path.splitext(sources[0])[0]] = (sources[0], options)
        elif words[0] == "qemu-aarch64" and len(words) == 2 and words[1].startswith("./"):
            if "<" in command.split("|")[0]:
                continue
            name = words[1][2:]
            if name in compiled and compiled[name] not in programs:
                programs.append(compiled[name])
    return programs


def tests_named_by(path):
    """The .test files that the level_check.py runs of a lit test compare,
    once each, in the order named."""
    tests = []
    joined = ""
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            m = RUN.match(line)
            if not m:
                joined = ""
                continue
            joined += " " + m.group(1).rstrip("\\ ")
            if m.group(1).rstrip().endswith("\\"):
                continue
            if "level_check.py" in joined and "not " not in joined.split("level_check.py")[0]:
                for word in shlex.split(joined.split("|")[0]):
                    if word.endswith(".test") and word.startswith("%S/"):
                        test = os.path.normpath(os.path.join(os.path.dirname(path), word[3:]))
                        if test not in tests:
                            tests.append(test)
            joined = ""
    return tests


def run_level(zrk, qemu, files, main, options, level, timeout, darwin_runner=None):
    """(compile status, run status, output) of the program at one level."""
    work = tempfile.mkdtemp(prefix="zrk-levels-")
    try:
        for name, text in files.items():
            path = os.path.join(work, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(text)
        env = clean_env()
        built = subprocess.run([zrk] + options + level + [main], cwd=work, env=env, capture_output=True,
                               timeout=timeout)
        if built.returncode != 0:
            return ("compile failed (%d): %s" % (built.returncode, built.stdout.decode(errors="replace")[-300:]),
                    None, b"")
        exe = os.path.join(work, os.path.splitext(main)[0])
        command = [qemu, exe]
        if any(option in MACHO_TARGETS for option in options + level):
            if not darwin_runner:
                return ("a Mach-O program needs --darwin-runner", None, b"")
            command = [qemu, darwin_runner, exe]
        try:
            ran = subprocess.run(command, cwd=work, env=env, capture_output=True, timeout=timeout,
                                 stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            return ("ok", "timeout", b"")
        return ("ok", ran.returncode, ran.stdout)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check_program(zrk, qemu, test, files, main, options, levels, timeout, darwin_runner):
    results = [run_level(zrk, qemu, files, main, options, level, timeout, darwin_runner) for level in levels]
    base = results[0]
    problems = []
    if base[0] != "ok":
        problems.append("%s: %s" % (" ".join(levels[0]), base[0]))
    for level, result in zip(levels[1:], results[1:]):
        if result[0] != "ok":
            problems.append("%s: %s" % (" ".join(level), result[0]))
        elif base[0] == "ok" and (result[1], result[2]) != (base[1], base[2]):
            problems.append("%s differs from %s (exit %s, %d bytes; exit %s, %d bytes)" %
                            (" ".join(level), " ".join(levels[0]), result[1], len(result[2]), base[1],
                             len(base[2])))
    return "%s:%s" % (test, main), levels, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--zrk", required=True)
    parser.add_argument("--qemu", default="qemu-aarch64")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--timeout", type=int, default=120)
    parser.add_argument("--skip-o4", action="append", default=[],
                        help="test:name.pas whose -O4 output may differ (FASTMATH, ORDERFIELDS)")
    parser.add_argument("--level", action="append", default=[],
                        help="the options of one level (repeatable; the first is the reference), "
                             "default -O1 -O2 -O3 -O4")
    parser.add_argument("--darwin-runner", help="the Mach-O runner of -Tdarwin and -Tios programs (zrk-machorun)")
    parser.add_argument("--tests-of", action="append", default=[],
                        help="a lit test whose level_check.py runs name the tests to compare")
    parser.add_argument("tests", nargs="*")
    args = parser.parse_args()
    for other in args.tests_of:
        args.tests += [t for t in tests_named_by(other) if t not in args.tests]
    if not args.tests:
        parser.error("no tests")
    darwin_runner = os.path.abspath(args.darwin_runner) if args.darwin_runner else None
    all_levels = [shlex.split(level) for level in args.level] if args.level else [[l] for l in LEVELS]
    zrk = os.path.abspath(args.zrk)
    jobs = []
    for test in args.tests:
        files = split_test(test)
        # A program written by a generator the test runs is not compared.
        programs = [p for p in find_programs(test) if p[0] in files]
        if not programs:
            print("%s: no program that runs without arguments or input" % test)
            return 1
        for main_file, options in programs:
            key = "%s:%s" % (os.path.basename(test), main_file)
            levels = all_levels[:-1] if key in args.skip_o4 and not args.level else all_levels
            jobs.append((os.path.basename(test), files, main_file, options, levels))
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(check_program, zrk, args.qemu, t, f, m, o, l, args.timeout, darwin_runner)
                   for t, f, m, o, l in jobs]
        for future in futures:
            key, levels, problems = future.result()
            if problems:
                failed += 1
                print("FAIL %s: %s" % (key, "; ".join(problems)))
            else:
                print("same %s at %s" % (key, ", ".join(" ".join(level) for level in levels)))
    print("%d programs, %d differ" % (len(jobs), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
