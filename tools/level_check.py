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
instead, the first one given being the reference.

An option set that names the Darwin or iOS target (-Tdarwin, -Tios) makes
Mach-O programs; --darwin-runner names the runner (zrk-machorun) that
qemu-aarch64 runs them with, so that they are compared with the Linux
runs:

    tools/level_check.py --zrk build/bin/zrk --darwin-runner build/bin/zrk-machorun \
        --level=-O1 --level="-O1 -Tdarwin" --level="-O2 -Tios" tests...

--tests-of names a lit test whose level_check.py runs name the tests to
read (its %S paths taken from its own folder), for comparing the same
programs in another way.

--win64 compares the Windows on Arm builds with the Linux one: every level
is compiled with -Twin64 too and run under Wine in qemu-aarch64
(tools/winrun.py), and must print what the Linux build prints at the first
level.  Each worker keeps one Wine prefix under --work-dir (default: the
temporary folder), where the programs are built too.  Without Wine the
script says so and exits 125.  The output and the exit
status of every run are compared; a compile that fails at any level is a
failure too.  Prints one line per program and
exits 1 when any program differs.
"""

import argparse
import concurrent.futures
import functools
import mmap
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from asm_golden import clean_env, split_test  # noqa: E402  one reading of tests, one clean environment
import winrun  # noqa: E402  the one way Windows programs run here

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
        # A run that is expected to fail.
        if words and words[0] == "not":
            words = words[1:]
        # Redirections (2>&1, > file) belong to the shell, not the command.
        words = [w for w in words if not re.match(r"^\d*[<>]", w)]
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


class Level:
    """One way of building and running a program: its options and the
    target it runs on (linux under qemu-aarch64, win64 under Wine)."""

    def __init__(self, options, target="linux"):
        self.options = options
        self.target = target

    def name(self, with_target):
        text = " ".join(self.options)
        return "%s %s" % (self.target, text) if with_target else text


class Workers:
    """Where the programs are built, and the Wine prefix of each worker
    thread (one process at a time uses a prefix), and the Mach-O runner of
    Darwin and iOS programs."""

    def __init__(self, root, darwin_runner=None):
        self.root = root
        self.darwin_runner = darwin_runner
        self.lock = threading.Lock()
        self.prefixes = {}

    def prefix(self):
        me = threading.get_ident()
        with self.lock:
            if me not in self.prefixes:
                self.prefixes[me] = os.path.join(self.root, "wineprefix-%d" % len(self.prefixes))
            return self.prefixes[me]


OUTPUT_LIMIT = 4 << 20  # bytes of a program's output that are kept
MEMORY_LIMIT = 4 << 30  # address space of a compile or a program run


@functools.lru_cache(maxsize=None)
def sanitized(program):
    """Whether program is built with AddressSanitizer: its shadow memory needs
    far more address space than any limit a run could be given."""
    try:
        with open(program, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
            return data.find(b"__asan_init") >= 0
    except (OSError, ValueError):
        return False


def run_limited(command, cwd, env, timeout, output, merge_stderr=False, memory=None):
    """(exit status or "timeout") of a command whose standard output (and standard
    error with merge_stderr) goes to the file output; on timeout the command and
    every process it started are ended.  memory limits its address space (bytes),
    where prlimit is at hand and the command is not built with AddressSanitizer."""
    if memory and shutil.which("prlimit") and not sanitized(command[0]):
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


def build_and_run(zrk, qemu, files, main, steps, compile_timeout, run_timeout, run=True, runner=None,
                  work_root=None):
    """Writes files into a fresh directory (under work_root, default the
    temporary folder), compiles main with each option list of steps in turn
    (a step's options may name files of that directory) and, when every step
    succeeds and run is set, runs the program: under qemu, or with runner(exe,
    work, env, timeout, output), which answers the exit status or "timeout"
    and writes the program's standard output to the file output."""
    work = tempfile.mkdtemp(prefix="zrk-levels-", dir=work_root)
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
            exe = os.path.join(work, os.path.splitext(main)[0])
            if runner:
                result.exit = runner(exe, work, env, run_timeout, output)
            else:
                result.exit = run_limited([qemu, exe], work, env, run_timeout, output, memory=MEMORY_LIMIT)
            result.output = read_limited(output)
        return result
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_level(zrk, qemu, files, main, options, level, timeout, workers):
    """(compile status, run status, output) of the program at one level."""
    target = ["-Twin64"] if level.target == "win64" else []
    runner = None
    if level.target == "win64":
        def runner(exe, work, env, run_timeout, output):
            with open(output, "wb") as out:
                try:
                    return winrun.run(exe + ".exe", prefix=workers.prefix(), cwd=work, env=env, stdout=out,
                                      stderr=subprocess.DEVNULL, timeout=run_timeout,
                                      stdin=subprocess.DEVNULL).returncode
                except subprocess.TimeoutExpired:
                    return "timeout"
    elif any(option in MACHO_TARGETS for option in options + level.options):
        if not workers.darwin_runner:
            return ("a Mach-O program needs --darwin-runner", None, b"")

        def runner(exe, work, env, run_timeout, output):
            return run_limited([qemu, workers.darwin_runner, exe], work, env, run_timeout, output)
    built = build_and_run(zrk, qemu, files, main, [options + target + level.options], timeout, timeout,
                          runner=runner, work_root=workers.root)
    if not built.compiled:
        return ("compile failed (%s): %s" % (built.status, built.messages[-300:]), None, b"")
    return ("ok", built.exit, built.output)


def check_program(zrk, qemu, test, files, main, options, levels, timeout, workers, with_target):
    results = [run_level(zrk, qemu, files, main, options, level, timeout, workers) for level in levels]
    base = results[0]
    problems = []
    if base[0] != "ok":
        problems.append("%s: %s" % (levels[0].name(with_target), base[0]))
    for level, result in zip(levels[1:], results[1:]):
        if result[0] != "ok":
            problems.append("%s: %s" % (level.name(with_target), result[0]))
        elif base[0] == "ok" and (result[1], result[2]) != (base[1], base[2]):
            problems.append("%s differs from %s (exit %s, %d bytes; exit %s, %d bytes)%s" %
                            (level.name(with_target), levels[0].name(with_target), result[1], len(result[2]),
                             base[1], len(base[2]), first_difference(base[2], result[2])))
    return "%s:%s" % (test, main), levels, problems


def first_difference(expected, got):
    """The first line where two outputs differ, to show with a failure."""
    a = expected.decode(errors="replace").splitlines()
    b = got.decode(errors="replace").splitlines()
    for i in range(max(len(a), len(b))):
        x = a[i] if i < len(a) else "<end>"
        y = b[i] if i < len(b) else "<end>"
        if x != y:
            return ": line %d %r, not %r" % (i + 1, y[:100], x[:100])
    return ""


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
    parser.add_argument("--win64", action="store_true",
                        help="compare the -Twin64 builds, run under Wine, with the Linux build")
    parser.add_argument("--work-dir", help="where the programs are built and the Wine prefixes kept")
    parser.add_argument("--programs-only", action="store_true",
                        help="pass over the tests that have no program to compare (a whole folder given)")
    parser.add_argument("--exclude", action="append", default=[],
                        help="a test (file name) or test:name.pas not compared (repeatable)")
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
    all_levels = [Level(shlex.split(level)) for level in args.level] if args.level else [Level([l]) for l in LEVELS]
    if args.win64:
        why = winrun.missing()
        if why:
            print("cannot run the Windows programs: %s" % why)
            return winrun.MISSING
        all_levels = all_levels[:1] + [Level(level.options, "win64") for level in all_levels]
    if args.work_dir:
        os.makedirs(args.work_dir, exist_ok=True)
    root = os.path.abspath(args.work_dir) if args.work_dir else tempfile.mkdtemp(prefix="zrk-levels-")
    try:
        return check_all(args, all_levels, Workers(root, darwin_runner))
    finally:
        if not args.work_dir:
            shutil.rmtree(root, ignore_errors=True)


def check_all(args, all_levels, workers):
    zrk = os.path.abspath(args.zrk)
    jobs = []
    for test in args.tests:
        if os.path.basename(test) in args.exclude:
            continue
        files = split_test(test)
        # A program written by a generator the test runs is not compared.
        programs = [p for p in find_programs(test) if p[0] in files]
        if not programs:
            if args.programs_only:
                continue
            print("%s: no program that runs without arguments or input" % test)
            return 1
        for main_file, options in programs:
            key = "%s:%s" % (os.path.basename(test), main_file)
            if key in args.exclude:
                continue
            levels = all_levels[:-1] if key in args.skip_o4 and not args.level else all_levels
            jobs.append((os.path.basename(test), files, main_file, options, levels))
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(check_program, zrk, args.qemu, t, f, m, o, l, args.timeout, workers, args.win64)
                   for t, f, m, o, l in jobs]
        for future in futures:
            key, levels, problems = future.result()
            if problems:
                failed += 1
                print("FAIL %s: %s" % (key, "; ".join(problems)))
            else:
                print("same %s at %s" % (key, ", ".join(level.name(args.win64) for level in levels)))
    print("%d programs, %d differ" % (len(jobs), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
