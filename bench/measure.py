#!/usr/bin/env python3
"""Times a compiler run that must write an AArch64 object file.

    measure.py --runs N --object FILE --log LOG [--assembler-text] -- COMMAND...

Runs COMMAND N times. Before each run FILE is removed; after it the command
must have ended with status 0 and left FILE as a relocatable ELF object for
AArch64 (with --assembler-text: as a non-empty assembler text file, for a
compiler told to stop before the assembler), otherwise the run is a
failure: the reason goes to standard error,
the command's output stays in LOG, and the exit status is 1. On success one
line goes to standard output:

    <best wall seconds> <best CPU seconds> <peak resident KiB>

CPU time is user plus system time of the command and of every process it
waited for (the assembler a compiler starts, for instance); the peak
resident size is the largest of those processes, over all runs.
"""

import argparse
import os
import subprocess
import sys
import time

ELF_MAGIC = b"\x7fELF"
ET_REL = 1
EM_AARCH64 = 183


def object_problem(path):
    """Why PATH is not an AArch64 relocatable object, or None."""
    try:
        with open(path, "rb") as f:
            head = f.read(20)
    except OSError:
        return "no object file %s was written" % path
    if len(head) < 20 or head[:4] != ELF_MAGIC:
        return "%s is not an ELF file" % path
    if head[5] != 1:
        return "%s is not a little-endian ELF file" % path
    e_type = int.from_bytes(head[16:18], "little")
    e_machine = int.from_bytes(head[18:20], "little")
    if e_type != ET_REL or e_machine != EM_AARCH64:
        return "%s is not a relocatable AArch64 object (type %d, machine %d)" % (
            path, e_type, e_machine)
    return None


def text_problem(path):
    """Why PATH is not a non-empty assembler text file, or None."""
    try:
        size = os.path.getsize(path)
    except OSError:
        return "no assembler file %s was written" % path
    if size == 0:
        return "%s is empty" % path
    return None


def run_once(command, log):
    """Runs the command; returns (status, wall seconds, rusage)."""
    start = time.perf_counter()
    proc = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, wall, usage


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--object", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--assembler-text", action="store_true",
                        help="FILE is the assembler text, not an object")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command or args.runs < 1:
        parser.error("a command and at least one run are needed")
    best_wall = best_cpu = None
    peak = 0
    with open(args.log, "w") as log:
        for _ in range(args.runs):
            if os.path.exists(args.object):
                os.remove(args.object)
            try:
                status, wall, usage = run_once(command, log)
            except OSError as err:
                print("cannot run %s: %s" % (command[0], err.strerror), file=sys.stderr)
                return 1
            if status != 0:
                print("%s ended with status %d" % (command[0], status), file=sys.stderr)
                return 1
            check = text_problem if args.assembler_text else object_problem
            problem = check(args.object)
            if problem:
                print("%s ended with status 0, but %s" % (command[0], problem), file=sys.stderr)
                return 1
            cpu = usage.ru_utime + usage.ru_stime
            best_wall = wall if best_wall is None else min(best_wall, wall)
            best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
            peak = max(peak, usage.ru_maxrss)
    print("%.3f %.3f %d" % (best_wall, best_cpu, peak))
    return 0


if __name__ == "__main__":
    sys.exit(main())
