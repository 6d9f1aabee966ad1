#!/usr/bin/env python3
"""Code-speed benchmark: each Pascal program of this folder compiled by zrk
at -O1, -O2 and -O3 and its C twin compiled by clang -O2, all for Linux
AArch64; every program run under qemu-aarch64 with an instruction-counting
plugin; the outputs compared with the C twin's; printed per program the
executed instructions of the C twin and the ratio zrk/C at each level, and
the geometric mean of the ratios.

  bench/code/run.sh [-z ZRK] [-c CLANG] [-q QEMU] [-p ICOUNT.C] [-w DIR]
                    [-l LEVELS] [PROGRAM...]

Exit status: 0 when every output agreed; 2 when a program failed to build or
run, or printed other output than its twin; 1 on a missing tool."""

import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
RUN_SECONDS = 60


def default_zrk():
    for build in ("build", "build-chk"):
        path = os.path.join(REPO, build, "bin", "zrk")
        if os.path.exists(path):
            return path
    return os.path.join(REPO, "build", "bin", "zrk")


def default_plugin_source():
    """../shared/tools/icount.c next to the repository; for a worktree, next to
    the main checkout as well."""
    tops = [REPO]
    try:
        common = subprocess.run(["git", "-C", REPO, "rev-parse", "--path-format=absolute",
                                 "--git-common-dir"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, check=False).stdout.decode().strip()
        if common:
            tops.append(os.path.dirname(common))
    except OSError:
        pass
    for top in tops:
        path = os.path.normpath(os.path.join(top, "..", "shared", "tools", "icount.c"))
        if os.path.exists(path):
            return path
    return os.path.normpath(os.path.join(REPO, "..", "shared", "tools", "icount.c"))


def programs():
    names = []
    for entry in sorted(os.listdir(HERE)):
        stem, ext = os.path.splitext(entry)
        if ext == ".pas" and os.path.exists(os.path.join(HERE, stem + ".c")):
            names.append(stem)
    return names


def run_tool(argv, cwd, what):
    """Runs a tool; returns None or a line that says why it failed."""
    try:
        proc = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=300, check=False)
    except OSError as err:
        return "%s: %s" % (what, err)
    except subprocess.TimeoutExpired:
        return "%s: timed out" % what
    if proc.returncode != 0:
        text = proc.stdout.decode("utf-8", "replace").strip().splitlines()
        return "%s: status %d%s" % (what, proc.returncode, (": " + text[-1]) if text else "")
    return None


def count(qemu, plugin, exe, cwd):
    """Runs exe under qemu with the counting plugin: (output, instructions) or
    (None, why)."""
    try:
        proc = subprocess.run([qemu, "-plugin", plugin, exe], cwd=cwd, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=RUN_SECONDS, check=False)
    except OSError as err:
        return None, str(err)
    except subprocess.TimeoutExpired:
        return None, "timed out"
    if proc.returncode != 0:
        return None, "exit status %d" % proc.returncode
    insns = None
    for line in proc.stderr.decode("utf-8", "replace").splitlines():
        if line.startswith("insns: "):
            insns = int(line.split()[1])
    if insns is None:
        return None, "no instruction count"
    return proc.stdout, insns


def main():
    parser = argparse.ArgumentParser(description="zrk against clang -O2: executed instructions.")
    parser.add_argument("-z", "--zrk", default=default_zrk(), help="the zrk to measure")
    parser.add_argument("-c", "--clang", default="clang", help="the clang for the C twins")
    parser.add_argument("-q", "--qemu", default="qemu-aarch64", help="qemu user mode for AArch64")
    parser.add_argument("-p", "--plugin-source",
                        default=default_plugin_source(),
                        help="source of the instruction-counting qemu plugin")
    parser.add_argument("-w", "--work", help="working directory (default: a new temporary one)")
    parser.add_argument("-l", "--levels", default="1,2,3", help="zrk levels, comma-separated")
    parser.add_argument("names", nargs="*", help="programs to run (default: all)")
    args = parser.parse_args()

    if os.sep in args.zrk:
        args.zrk = os.path.abspath(args.zrk)
    levels = [lvl for lvl in args.levels.split(",") if lvl]
    names = args.names or programs()
    for name in names:
        if not os.path.exists(os.path.join(HERE, name + ".pas")):
            print("no program %s" % name, file=sys.stderr)
            return 1
    for tool in (args.zrk, args.clang, args.qemu, "gcc"):
        if shutil.which(tool) is None:
            print("not found: %s" % tool, file=sys.stderr)
            return 1
    if not os.path.exists(args.plugin_source):
        print("not found: %s (give the plugin's source with -p)" % args.plugin_source,
              file=sys.stderr)
        return 1

    work = args.work or tempfile.mkdtemp(prefix="zrk-code-bench-")
    os.makedirs(work, exist_ok=True)
    plugin = os.path.join(work, "libicount.so")
    why = run_tool(["gcc", "-shared", "-fPIC", "-O2", "-o", plugin,
                    os.path.abspath(args.plugin_source)], work, "building the plugin")
    if why:
        print(why, file=sys.stderr)
        return 1

    status = 0
    rows = []
    for name in names:
        cdir = os.path.join(work, name, "c")
        os.makedirs(cdir, exist_ok=True)
        cexe = os.path.join(cdir, name)
        problems = []
        why = run_tool([args.clang, "--target=aarch64-linux-gnu", "-O2", "-static", "-fuse-ld=lld",
                        os.path.join(HERE, name + ".c"), "-o", cexe, "-lm"], cdir, "clang")
        if why:
            print("%s: %s" % (name, why), file=sys.stderr)
            status = 2
            continue
        want, cinsns = count(args.qemu, plugin, cexe, cdir)
        if want is None:
            print("%s: C twin: %s" % (name, cinsns), file=sys.stderr)
            status = 2
            continue
        ratios = []
        for level in levels:
            zdir = os.path.join(work, name, "O" + level)
            os.makedirs(zdir, exist_ok=True)
            shutil.copy(os.path.join(HERE, name + ".pas"), zdir)
            why = run_tool([args.zrk, "-O" + level, name + ".pas"], zdir, "zrk -O" + level)
            if why:
                problems.append(why)
                ratios.append(None)
                continue
            got, insns = count(args.qemu, plugin, os.path.join(zdir, name), zdir)
            if got is None:
                problems.append("-O%s: %s" % (level, insns))
                ratios.append(None)
            elif got != want:
                problems.append("-O%s: output differs from the C twin's" % level)
                ratios.append(None)
            else:
                ratios.append(insns / cinsns)
        for problem in problems:
            print("%s: %s" % (name, problem), file=sys.stderr)
            status = 2
        rows.append((name, cinsns, ratios))

    header = "%-10s %14s" % ("program", "C insns") + "".join("   zrk -O%s/C" % lvl for lvl in levels)
    print(header)
    for name, cinsns, ratios in rows:
        cells = "".join("%12s" % ("failed" if r is None else "%.2f" % r) for r in ratios)
        print("%-10s %14d%s" % (name, cinsns, cells))
    means = []
    for k in range(len(levels)):
        got = [r[2][k] for r in rows if r[2][k] is not None]
        means.append(math.exp(sum(math.log(x) for x in got) / len(got)) if got and len(got) == len(rows) else None)
    print("%-10s %14s%s" % ("geomean", "", "".join("%12s" % ("-" if m is None else "%.2f" % m) for m in means)))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
