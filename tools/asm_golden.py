#!/usr/bin/env python3
"""Checks that zrk writes the same assembler text as when the goldens were
made, byte for byte, for the programs of the lit tests, the run-time
library's units and a small benchmark program.

    tools/asm_golden.py --zrk build/bin/zrk --check
    tools/asm_golden.py --zrk build/bin/zrk --update

Every program section (;--- name.pas starting with `program`) of the
tests/*/cli/*.test files is compiled with `zrk -Cn -s` (the assembler text is
kept, no assembler runs) at the default level and at -O2, each in a fresh
directory holding all the sections of its test, so that the units a
program uses are compiled beside it.  The units of rtl/inc and the program
of bench/gen_program.py (40 routines) are compiled the same way.  The
SHA-256 of every .s file written is recorded in the golden file, keyed by
the program, the options and a hash of the sources it was made from; a
compile that fails is recorded by its exit status.

--check compares: a key whose sources are unchanged must give the same
text.  Keys of programs that are new or whose sources changed are not
compared (they are listed with --verbose), so editing or adding a test does
not break the check; regenerate with --update to take them in.

When the code generation is changed on purpose (new instructions, a
different frame), run --update after checking the new text, and commit the
golden file with the change.
"""

import argparse
import concurrent.futures
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DEFAULT_GOLDEN = os.path.join(ROOT, "tests", "asmout", "cli", "Inputs", "asm_golden.txt")
LEVELS = [("default", []), ("O2", ["-O2"])]
BENCH_ROUTINES = 40
PART = re.compile(r"^;--- (\S+)\s*$")
PROGRAM = re.compile(r"^\s*program\b", re.IGNORECASE | re.MULTILINE)


def split_test(path):
    """The sections of a lit test that split-file would write, by name."""
    parts = {}
    name = None
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            m = PART.match(line)
            if m:
                name = m.group(1)
                parts[name] = []
            elif name is not None:
                parts[name].append(line)
    return {n: "".join(lines) for n, lines in parts.items()}


def strip_comments(text):
    text = re.sub(r"\{.*?\}", " ", text, flags=re.DOTALL)
    text = re.sub(r"\(\*.*?\*\)", " ", text, flags=re.DOTALL)
    return re.sub(r"//[^\n]*", " ", text)


def source_hash(files):
    h = hashlib.sha256()
    for name in sorted(files):
        h.update(name.encode() + b"\0" + files[name].encode("utf-8", "surrogateescape") + b"\0")
    return h.hexdigest()[:16]


def collect_jobs():
    """(key, files, main file, extra options) of every compile."""
    jobs = []
    tests_dir = os.path.join(ROOT, "tests")
    for sub in sorted(os.listdir(tests_dir)):
        cli = os.path.join(tests_dir, sub, "cli")
        if not os.path.isdir(cli):
            continue
        for test in sorted(os.listdir(cli)):
            if not test.endswith(".test"):
                continue
            parts = split_test(os.path.join(cli, test))
            srch = source_hash(parts)
            for name in sorted(parts):
                if not name.endswith(".pas") or "/" in name:
                    continue
                if not PROGRAM.search(strip_comments(parts[name])):
                    continue
                jobs.append(("%s/%s/%s" % (sub, test, name), parts, name, srch))
    rtl = os.path.join(ROOT, "rtl", "inc")
    rtl_files = {}
    for name in sorted(os.listdir(rtl)):
        with open(os.path.join(rtl, name), encoding="utf-8", errors="surrogateescape") as f:
            rtl_files[name] = f.read()
    rtlh = source_hash(rtl_files)
    for name in sorted(rtl_files):
        if name.endswith(".pas"):
            # The other units use the library's compiled system unit, not
            # a fresh one made from a source beside them.
            own = {n: t for n, t in rtl_files.items()
                   if n == name or n.endswith(".inc") or name == "system.pas"}
            jobs.append(("rtl/" + name, own, name, rtlh))
    gen_dir = tempfile.mkdtemp(prefix="zrk-golden-bench-")
    try:
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "gen_program.py"), "-n",
                        str(BENCH_ROUTINES), "-o", gen_dir, "--name", "bench"],
                       check=True, capture_output=True)
        with open(os.path.join(gen_dir, "bench.pas"), encoding="utf-8") as f:
            bench = {"bench.pas": f.read()}
    finally:
        shutil.rmtree(gen_dir, ignore_errors=True)
    jobs.append(("bench/bench.pas", bench, "bench.pas", source_hash(bench)))
    return jobs


def clean_env():
    env = dict(os.environ)
    for var in ["QMC_CONFIG_PATH", "QMC_ERROR_FILE", "QMC_EXEC_PATH", "ZRKDIR", "LINUXUNITS"]:
        env.pop(var, None)
    env["HOME"] = "/nonexistent-zrk-home"
    env["LC_ALL"] = "C"
    return env


def compile_one(zrk, job, level):
    key, files, main, srch = job
    tag, options = level
    work = tempfile.mkdtemp(prefix="zrk-golden-")
    try:
        for name, text in files.items():
            path = os.path.join(work, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(text)
        # The environment names no configuration file and no unit folder:
        # the compiler's own library folder and the source tree's library
        # are found as the build finds them.
        command = [zrk, "-Cn", "-s"] + options + [main]
        try:
            run = subprocess.run(command, cwd=work, env=clean_env(), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, timeout=600)
            status = run.returncode
        except subprocess.TimeoutExpired:
            status = "timeout"
        if status != 0:
            result = "status %s" % status
        else:
            sums = []
            for dirpath, _, names in os.walk(work):
                for name in names:
                    if name.endswith(".s"):
                        path = os.path.join(dirpath, name)
                        with open(path, "rb") as f:
                            digest = hashlib.sha256(f.read()).hexdigest()[:24]
                        sums.append("%s=%s" % (os.path.relpath(path, work), digest))
            result = " ".join(sorted(sums)) if sums else "no-assembler-text"
        return "%s %s %s" % (key, tag, srch), result
    finally:
        shutil.rmtree(work, ignore_errors=True)


def read_golden(path):
    golden = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            key, _, result = line.partition("\t")
            golden[key] = result
    return golden


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zrk", required=True, help="the compiler to run")
    parser.add_argument("--golden", default=DEFAULT_GOLDEN, help="the golden file")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--check", action="store_true", help="compare with the golden file")
    mode.add_argument("--update", action="store_true", help="write the golden file")
    parser.add_argument("-j", "--jobs", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    zrk = os.path.abspath(args.zrk)
    jobs = collect_jobs()
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = [pool.submit(compile_one, zrk, job, level) for job in jobs for level in LEVELS]
        for fut in concurrent.futures.as_completed(futures):
            key, result = fut.result()
            results[key] = result
    if args.update:
        with open(args.golden, "w", encoding="utf-8") as f:
            f.write("# The assembler text zrk writes for the test programs, the run-time library\n")
            f.write("# and a small benchmark program: made by tools/asm_golden.py --update,\n")
            f.write("# checked by tests/asmout/cli/identical_output.test.\n")
            for key in sorted(results):
                f.write("%s\t%s\n" % (key, results[key]))
        print("%d compiles written to %s" % (len(results), args.golden))
        return 0
    golden = read_golden(args.golden)
    changed = []
    compared = 0
    for key in sorted(results):
        if key not in golden:
            if args.verbose:
                print("not in the golden file (new or changed sources): %s" % key)
            continue
        compared += 1
        if golden[key] != results[key]:
            changed.append(key)
            print("CHANGED %s\n  golden: %s\n  now:    %s" % (key, golden[key], results[key]))
    print("%d of %d compiles compared, %d changed" % (compared, len(results), len(changed)))
    if changed:
        print("The assembler text changed.  If that is intended, check the new text and run\n"
              "  python3 tools/asm_golden.py --zrk build/bin/zrk --update")
        return 1
    if compared == 0:
        print("nothing compared: the golden file does not match these sources")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
