#!/usr/bin/env python3
"""Compiles the programs of lit tests at -O1, -O2, -O3 and -O4, runs them
under qemu-aarch64 and checks that every level prints the same as -O1.

    tools/level_check.py --zrk build/bin/zrk tests/nodegen/cli/programs_sort.test ...

A program of a test is a pair of RUN lines: `%zrk [options] name.pas`
followed by `qemu-aarch64 ./name` with no arguments and no input
redirection, whose source is a section of the test.  Its options are kept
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
"""

import argparse
import concurrent.futures
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from asm_golden import clean_env, split_test  # noqa: E402  one reading of tests, one clean environment

LEVELS = ["-O1", "-O2", "-O3", "-O4"]
RUN = re.compile(r"^;\s*RUN:\s*(.*)$")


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


OUTPUT_LIMIT = 4 << 20  # bytes of a program's output that are kept
MEMORY_LIMIT = 4 << 30  # address space of a compile or a program run


def run_limited(command, cwd, env, timeout, output, merge_stderr=False, memory=None):
    """(exit status or "timeout") of a command whose standard output (and standard
    error with merge_stderr) goes to the file output; on timeout the command and
    every process it started are ended.  memory limits its address space (bytes),
    where prlimit is at hand."""
    if memory and shutil.which("prlimit"):
        command = ["prlimit", "--as=%d" % memory, "--"] + command
    with open(output, "wb") as out:
        proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT if merge_stderr else subprocess.DEVNULL,
                                start_new_session=True)
        try:
            return proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            return "timeout"


def read_limited(path):
    with open(path, "rb") as f:
        return f.read(OUTPUT_LIMIT)


class Build:
    """What compiling a program and running it gave."""

    def __init__(self):
        self.compiled = False   # every compile step succeeded
        self.status = None      # exit status of the failing compile step, or "timeout"
        self.messages = ""      # the compiler's messages (all steps)
        self.exit = None        # exit status of the run, or "timeout"
        self.output = b""       # standard output of the run


def build_and_run(zrk, qemu, files, main, steps, compile_timeout, run_timeout, run=True):
    """Writes files into a fresh directory, compiles main with each option list
    of steps in turn (a step's options may name files of that directory) and,
    when every step succeeds and run is set, runs the program under qemu."""
    work = tempfile.mkdtemp(prefix="zrk-levels-")
    result = Build()
    try:
        for name, text in files.items():
            path = os.path.join(work, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(text)
        env = clean_env()
        messages = os.path.join(work, "zrk-out.msg")
        for options in steps:
            status = run_limited([zrk] + options + [main], work, env, compile_timeout, messages, True,
                                 memory=MEMORY_LIMIT)
            result.messages += read_limited(messages).decode(errors="replace")
            if status != 0:
                result.status = status
                return result
        result.compiled = True
        if run:
            output = os.path.join(work, "run-out.txt")
            result.exit = run_limited([qemu, os.path.join(work, os.path.splitext(main)[0])], work, env,
                                      run_timeout, output, memory=MEMORY_LIMIT)
            result.output = read_limited(output)
        return result
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_level(zrk, qemu, files, main, options, level, timeout):
    """(compile status, run status, output) of the program at one level."""
    built = build_and_run(zrk, qemu, files, main, [options + level], timeout, timeout)
    if not built.compiled:
        return ("compile failed (%s): %s" % (built.status, built.messages[-300:]), None, b"")
    return ("ok", built.exit, built.output)


def check_program(zrk, qemu, test, files, main, options, levels, timeout):
    results = [run_level(zrk, qemu, files, main, options, level, timeout) for level in levels]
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
    parser.add_argument("tests", nargs="+")
    args = parser.parse_args()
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
        futures = [pool.submit(check_program, zrk, args.qemu, t, f, m, o, l, args.timeout)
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
