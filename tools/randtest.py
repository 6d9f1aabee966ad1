#!/usr/bin/env python3
"""Compiles random programs (tools/randprog.py) at every optimisation level,
runs them under qemu-aarch64 and reports where a level differs from -O1.

    tools/randtest.py run --zrk build/bin/zrk --seeds 1-10000 --jobs 8 --out randtest-out
    tools/randtest.py reduce --zrk build/bin/zrk randtest-out/seed-17/prog.pas --config O2

`run` compiles each seed's program in every configuration of CONFIGS (-O1,
-O2, -O3, -O4 without FASTMATH, -O2 -Si -OoAUTOINLINE, and whole-program
optimisation: one compile gathering the feedback, a second using it), runs
the programs and compares each with -O1.  A finding is an internal error or
a crash of the compiler, a compile that times out, a compile error that -O1
does not give (or -O1's error that another configuration drops), a run whose
output or exit status differs from -O1's, or a run that does not end.  A
program that -O1 itself cannot compile or run to its end is a finding too
(kinds starting with "O1-"): either the compiler or the generator is wrong.
Every failing program is kept in --out/seed-N/ with its seed, the
configurations that differ and what each gave; the exit status is 1 when
there is a finding, 2 when zrk or qemu-aarch64 is missing.

Compiles and runs have timeouts (--compile-timeout, --run-timeout) and a
4 GB address-space limit; --config picks configurations, --add adds an
option to every compile but -O1's (-OoNOCSE, to look behind a known fault),
--without is passed to the generator.

`reduce` deletes whole declarations (a type, variable or routine with every
line naming it), indented blocks and chunks of lines of a failing program as
long as the failure stays: the same internal error (or compile error) at the
same statement, or the same configurations differing from -O1.  A reduction
must not read a variable it no longer sets: -O1's "does not seem to be
initialized" warnings may not grow, a variable's first value and the loops
setting an array's elements go only with the variable, and for a difference
-O1 must still run to its end and print the same with its locals filled with
trash (-gt, -gtt).  Locals of inlined routines escape the last check: read a
reduced program before trusting it.

The tests run a fixed set of seeds (tests/tools/cli/randtest.test, and
randtest_quick.test in the sanitizer build); a larger run is the first
command above.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import sys
import threading
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import randprog  # noqa: E402
from level_check import build_and_run  # noqa: E402  one way to compile and run at a level

MAIN = "prog.pas"
WPO = "prog.wpo"
REFERENCE = "O1"
CONFIGS = [
    ("O1", [["-O1"]]),
    ("O2", [["-O2"]]),
    ("O3", [["-O3"]]),
    ("O4", [["-O4", "-OoNOFASTMATH"]]),
    ("O2-inline", [["-O2", "-Si", "-OoAUTOINLINE"]]),
    # Whole-program optimisation: the first compile gathers the feedback, the second
    # uses it; both need smart linking (-CX -XX).
    ("wpo", [["-O2", "-CX", "-XX", "-FW" + WPO, "-OWall"], ["-O2", "-CX", "-XX", "-Fw" + WPO, "-Owall"]]),
]
INTERNAL = re.compile(r"Internal error (\d+)")
ERROR = re.compile(r"^(?:\S+\(\d+(?:,\d+)?\) )?(Error|Fatal): (.*)$", re.MULTILINE)


class Outcome:
    """What one configuration gave for a program, in comparable form."""

    def __init__(self, build):
        self.build = build
        self.internal = None
        self.errors = ()
        if not build.compiled:
            m = INTERNAL.search(build.messages)
            if m:
                self.kind = "internal-error"
                self.internal = m.group(1)
            elif build.status == "timeout":
                self.kind = "compile-timeout"
            elif isinstance(build.status, int) and build.status < 0:
                self.kind = "compiler-crash"
            elif not ERROR.search(build.messages):
                # Not stopped by a message of its own: an abort of the C++ run time, say.
                self.kind = "compiler-crash"
            else:
                self.kind = "compile-error"
                self.errors = tuple(sorted(set(m.group(2) for m in ERROR.finditer(build.messages)
                                               if m.group(2) != "Compilation aborted")))
        elif build.exit == "timeout":
            self.kind = "run-timeout"
        else:
            self.kind = "ran"

    def describe(self):
        if self.kind == "internal-error":
            return "internal error %s" % self.internal
        if self.kind == "compile-error":
            return "compile error: %s" % "; ".join(self.errors)[:300]
        if self.kind == "compiler-crash":
            return "compiler crash (%s): %s" % (self.build.status, self.build.messages.strip()[-200:])
        if self.kind == "ran":
            return "exit %s, %d bytes of output" % (self.build.exit, len(self.build.output))
        return self.kind


def compile_config(zrk, qemu, text, steps, timeouts, run=True):
    return Outcome(build_and_run(zrk, qemu, {MAIN: text}, MAIN, steps, timeouts[0], timeouts[1], run))


def compare(outcomes, every_internal=False):
    """[(kind, configurations, detail)] of the differences from the reference; an
    internal error that the reference also has is left out unless every_internal."""
    base = outcomes[REFERENCE]
    findings = []
    if base.kind != "ran":
        if base.kind == "compile-error":
            findings.append(("O1-compile-error", [REFERENCE], base.describe()))
        else:
            findings.append(("O1-" + base.kind, [REFERENCE], base.describe()))
    groups = {}
    for name, o in outcomes.items():
        if name == REFERENCE:
            continue
        if o.kind in ("internal-error", "compiler-crash", "compile-timeout", "run-timeout"):
            if o.kind == base.kind and (o.internal == base.internal or
                                        (o.kind == "internal-error" and not every_internal)):
                # Already reported for the reference (internal error numbers of one fault
                # can change from run to run).
                continue
            key = (o.kind, o.internal or "")
            groups.setdefault(key, []).append(name)
        elif o.kind == "compile-error":
            if base.kind == "compile-error":
                if o.errors != base.errors:
                    groups.setdefault(("errors-differ", ""), []).append(name)
            elif base.kind == "ran":
                groups.setdefault(("compile-error", "; ".join(o.errors)[:300]), []).append(name)
        elif base.kind == "compile-error":
            groups.setdefault(("accepts-invalid", ""), []).append(name)
        elif base.kind == "ran" and (o.build.exit, o.build.output) != (base.build.exit, base.build.output):
            groups.setdefault(("output-differs", ""), []).append(name)
    for (kind, detail), names in groups.items():
        if kind == "internal-error":
            detail = "internal error %s" % detail
        elif kind == "output-differs":
            detail = "; ".join("%s: %s" % (n, outcomes[n].describe()) for n in names) + \
                     "; O1: %s" % base.describe()
        findings.append((kind, names, detail))
    return findings


def first_difference(a, b):
    """The first line where two outputs differ, for the report."""
    la, lb = a.decode(errors="replace").splitlines(), b.decode(errors="replace").splitlines()
    for i, (x, y) in enumerate(zip(la, lb)):
        if x != y:
            return "line %d: %r against %r" % (i + 1, y, x)
    if len(la) != len(lb):
        return "line %d: one output ends (%d against %d lines)" % (min(len(la), len(lb)) + 1, len(lb), len(la))
    return "same output"


def check_seed(zrk, qemu, seed, without, configs, timeouts):
    text = randprog.generate(seed, without)
    outcomes = {}
    for name, steps in configs:
        outcomes[name] = compile_config(zrk, qemu, text, steps, timeouts)
    return seed, text, outcomes, compare(outcomes)


def keep(out_dir, seed, without, text, outcomes, findings, configs, added):
    folder = os.path.join(out_dir, "seed-%d" % seed)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, MAIN), "w") as f:
        f.write(text)
    base = outcomes[REFERENCE]
    extra = "".join(" --add %s" % o for o in added)
    with open(os.path.join(folder, "report.txt"), "w") as f:
        f.write("seed %d%s (tools/randprog.py version %d)\n" % (
            seed, "".join(" --without %s" % w for w in without), randprog.VERSION))
        if added:
            f.write("options added to every compile but O1's:%s\n" % extra.replace(" --add", ""))
        for kind, names, detail in findings:
            f.write("%s at %s: %s\n" % (kind, ", ".join(names), detail))
            if kind == "output-differs":
                for n in names:
                    f.write("  %s against O1, %s\n" % (n, first_difference(base.build.output,
                                                                       outcomes[n].build.output)))
            f.write("  reduce: tools/randtest.py reduce --zrk ZRK %s --config %s%s\n" % (
                os.path.join(folder, MAIN), names[0], extra))
        for name, steps in configs:
            if name in outcomes:
                f.write("%s (%s): %s\n" % (name, " then ".join(" ".join(s) for s in steps),
                                           outcomes[name].describe()))
    for name, o in outcomes.items():
        if o.build.compiled:
            with open(os.path.join(folder, "%s.out" % name), "wb") as f:
                f.write(o.build.output)
        else:
            with open(os.path.join(folder, "%s.msg" % name), "w") as f:
                f.write(o.build.messages)


def parse_seeds(text):
    """Seeds of a list like 1-300,417; @FILE reads the list from a file (its
    lines joined; # starts a comment)."""
    if text.startswith("@"):
        with open(text[1:]) as f:
            text = ",".join(line.split("#")[0].strip() for line in f)
    seeds = []
    for part in text.split(","):
        part = part.strip()
        if not part:
            continue
        if "-" in part:
            lo, hi = part.split("-", 1)
            seeds += list(range(int(lo), int(hi) + 1))
        else:
            seeds.append(int(part))
    return seeds


def find_tools(args):
    """Exits with a message when zrk or qemu-aarch64 cannot be run."""
    zrk = os.path.abspath(args.zrk)
    if not (os.path.isfile(zrk) and os.access(zrk, os.X_OK)):
        sys.stderr.write("randtest: no zrk at %s (build it first: ninja -C build)\n" % args.zrk)
        sys.exit(2)
    qemu = shutil.which(args.qemu)
    if qemu is None:
        sys.stderr.write("randtest: %s not found (Debian: apt-get install qemu-user)\n" % args.qemu)
        sys.exit(2)
    return zrk, qemu


def selected_configs(names, extra=()):
    """The reference and the named configurations (all by default), the
    others with the options extra added to each of their compiles."""
    known = dict(CONFIGS)
    for n in names:
        if n not in known:
            sys.stderr.write("randtest: unknown configuration %s (known: %s)\n" % (
                n, ", ".join(c for c, _ in CONFIGS)))
            sys.exit(2)
    chosen = [n for n, _ in CONFIGS if n != REFERENCE and (not names or n in names)]
    return [(REFERENCE, known[REFERENCE])] + [(n, [s + list(extra) for s in known[n]]) for n in chosen]


def cmd_run(args):
    zrk, qemu = find_tools(args)
    seeds = parse_seeds(args.seeds)
    skip = set(parse_seeds(args.skip)) if args.skip else set()
    seeds = [s for s in seeds if s not in skip]
    configs = selected_configs(args.config, args.add)
    timeouts = (args.compile_timeout, args.run_timeout)
    counts = {}
    failing = []
    lock = threading.Lock()
    start = time.time()
    done = 0
    # Processes, not threads: generating a program is Python work of its own.
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(check_seed, zrk, qemu, s, args.without, configs, timeouts) for s in seeds]
        for future in concurrent.futures.as_completed(futures):
            seed, text, outcomes, findings = future.result()
            with lock:
                done += 1
                if findings:
                    failing.append(seed)
                    if args.out:
                        keep(args.out, seed, args.without, text, outcomes, findings, configs, args.add)
                    for kind, names, detail in findings:
                        counts[kind] = counts.get(kind, 0) + 1
                        print("FAIL seed %d: %s at %s: %s" % (seed, kind, ", ".join(names), detail[:400]),
                              flush=True)
                elif args.verbose:
                    print("same seed %d" % seed, flush=True)
                if args.progress and done % args.progress == 0:
                    print("... %d of %d programs, %d failing, %.0f s" % (done, len(seeds), len(failing),
                                                                      time.time() - start), flush=True)
    print("%d programs at %s: %d with findings (%s) in %.0f s" % (
        len(seeds), ", ".join(n for n, _ in configs), len(failing),
        ", ".join("%s %d" % (k, v) for k, v in sorted(counts.items())) or "none", time.time() - start))
    if failing:
        print("failing seeds: %s" % ",".join(str(s) for s in sorted(failing)))
    return 1 if failing else 0


# ---- reduction ---------------------------------------------------------------------------

UNSET = re.compile(r"Warning: .*does not seem to be (?:initialized|set)")
POSITION = re.compile(r"^%s\((\d+)(?:,\d+)?\) (?:Error|Fatal):" % re.escape(MAIN), re.MULTILINE)


def failure_line(text, messages):
    """The source line at which the first error or fatal message points, or None."""
    m = POSITION.search(messages)
    if not m:
        return None
    lines = text.splitlines()
    n = int(m.group(1))
    return lines[n - 1].strip() if 0 < n <= len(lines) else None


class Reducer:
    """Keeps a failure of a program while deleting parts of it."""

    def __init__(self, zrk, qemu, configs, timeouts, kind, internal, line):
        self.zrk, self.qemu = zrk, qemu
        self.configs = configs
        self.timeouts = timeouts
        self.kind = kind
        self.internal = internal
        self.line = line        # the failing statement, which must stay the failing one
        self.valid_without = False  # the program without that line compiles at -O1
        self.unset = 0              # warnings of variables read before set, in the original
        self.reference_compiles = True  # -O1 compiles the original (else it need not compile a reduction)
        self.errors = None          # the error messages to keep, for a compile error
        self.tests = 0

    def reference(self, text, run):
        """-O1's outcome, with warnings: a reduction must not read variables it no longer sets."""
        return self.outcome(text, [dict(CONFIGS)[REFERENCE][0] + ["-vw"]], run)

    def unset_reads(self, o):
        return len(UNSET.findall(o.build.messages))

    def without_line(self, text):
        lines = text.splitlines()
        return "\n".join(l for l in lines if l.strip() != self.line) + "\n"

    def check_validity(self, text):
        """Whether a reduced program must stay a valid one without its failing line:
        so when the original is (an internal error at -O1 cannot show it otherwise)."""
        if self.line is not None and (self.kind.startswith("O1-") or not self.reference_compiles):
            o = self.reference(self.without_line(text), run=False)
            self.valid_without = o.kind == "ran"
            self.unset = self.unset_reads(o)
        else:
            self.unset = self.unset_reads(self.reference(text, run=False))

    def outcome(self, text, steps, run=True):
        return compile_config(self.zrk, self.qemu, text, steps, self.timeouts, run)

    def interesting(self, text):
        self.tests += 1
        if not re.search(r"^end\.", text, re.MULTILINE):
            # A program cut short fails in ways of its own.
            return False
        ref_steps = dict(CONFIGS)[REFERENCE]
        if self.kind.startswith("O1-"):
            base = self.outcome(text, ref_steps, run=self.kind == "O1-run-timeout")
            if not self.same_failure(base, self.kind[3:], text):
                return False
            if not self.valid_without:
                return True
            o = self.reference(self.without_line(text), run=False)
            return o.kind == "ran" and self.unset_reads(o) <= self.unset
        # The reference must compile; it runs to its end only when runs are compared.
        needs_run = self.kind in ("output-differs", "run-timeout")
        if self.reference_compiles:
            base = self.reference(text, run=needs_run)
            if base.kind != "ran" or self.unset_reads(base) > self.unset:
                return False
        elif self.valid_without:
            o = self.reference(self.without_line(text), run=False)
            if o.kind != "ran" or self.unset_reads(o) > self.unset:
                return False
        for name, steps in self.configs:
            o = self.outcome(text, steps, run=needs_run)
            if self.kind == "output-differs":
                if o.kind != "ran" or (o.build.exit, o.build.output) == (base.build.exit, base.build.output):
                    return False
            elif not self.same_failure(o, self.kind, text):
                return False
        if needs_run:
            # No reading of unset variables: trashed locals change nothing at -O1.
            for trash in (["-gt"], ["-gtt"]):
                t = self.outcome(text, [ref_steps[0] + trash])
                if t.kind != "ran" or (t.build.exit, t.build.output) != (base.build.exit, base.build.output):
                    return False
        return True

    def same_failure(self, o, kind, text):
        if self.line is not None and failure_line(text, o.build.messages) != self.line:
            # Still the same statement that fails: a broken reduction fails elsewhere.
            return False
        if kind == "internal-error":
            # Stopped by the internal error alone, not after errors of a broken reduction.
            clean = not any(m.group(1) == "Error" for m in ERROR.finditer(o.build.messages))
            return o.kind == "internal-error" and clean and (self.internal is None or o.internal == self.internal)
        if kind == "compile-error":
            return o.kind == "compile-error" and (self.errors is None or o.errors == self.errors)
        return o.kind == kind


def blocks(lines):
    """(start, end) of every line with the more indented lines after it and the
    `end` or `until` line closing them, largest first."""
    def indent(s):
        return len(s) - len(s.lstrip())

    spans = []
    for i, line in enumerate(lines):
        j = i + 1
        while j < len(lines) and indent(lines[j]) > indent(line):
            j += 1
        if j < len(lines) and j > i + 1 and indent(lines[j]) == indent(line) and \
                re.match(r"\s*(end\b|until\b)", lines[j]):
            j += 1
        if j > i + 1:
            spans.append((i, j))
    spans.sort(key=lambda s: s[0] - s[1])
    return spans


HEADER = re.compile(r"^(?:procedure|function|constructor|destructor)\s+(\w+)(?:\.(\w+))?", re.IGNORECASE)
DECLARED = re.compile(r"^\s+(\w+)\s*(?:=|:)")


def routine_spans(lines):
    """{name: [(start, end)]} of the routines at the outer level, by their name
    and, for methods, by their class's name too."""
    spans = {}
    i = 0
    while i < len(lines):
        m = HEADER.match(lines[i])
        if not m:
            i += 1
            continue
        j = i + 1
        while j < len(lines) and not re.match(r"^begin\b", lines[j]):
            if HEADER.match(lines[j]):
                break
            j += 1
        if j < len(lines) and re.match(r"^begin\b", lines[j]):
            k = j + 1
            while k < len(lines) and not re.match(r"^end;", lines[k]):
                k += 1
            for name in m.groups():
                if name:
                    spans.setdefault(name.lower(), []).append((i, k + 1))
            i = k + 1
        else:
            i = j
    return spans


def without_identifier(lines, name):
    """lines without the routines named name and every other line that mentions it."""
    drop = set()
    for a, b in routine_spans(lines).get(name.lower(), []):
        drop.update(range(a, b))
    word = re.compile(r"\b%s\b" % re.escape(name), re.IGNORECASE)
    for i, line in enumerate(lines):
        if word.search(line):
            drop.add(i)
    return [line for i, line in enumerate(lines) if i not in drop]


def identifiers(lines):
    """Names the program declares: types, variables, fields, routines and methods."""
    names = []
    for line in lines:
        for m in (HEADER.match(line), DECLARED.match(line)):
            if m:
                for n in m.groups():
                    if n and n.lower() not in ("result", "begin", "var", "type") and n not in names:
                        names.append(n)
    return names


# A variable set to a constant: the generator's first value of a variable, a loop
# counter's start.  Deleting it alone leaves the variable unset, and a reduction
# that reads it shows another fault or none (locals of an inlined routine are not
# filled by -gt): such lines go only with their variable.
INITIAL = re.compile(r"^\s*[\w.\[\]]+ := (?:-?\d+|'[^']*'|True|False|e\d+|\[[\w, ]*\]);$")


INIT_LOOP = re.compile(r"^\s*for ii\d+ := -?\d+ to -?\d+ do$")


def protected(lines):
    """Indexes of the lines that only go with their variable: initial values and
    the generator's loops that set the elements of an array (with their
    begin and end; cut out alone, the loop variable is read after its loop)."""
    keep = set(i for i, line in enumerate(lines) if INITIAL.match(line))
    for i, line in enumerate(lines):
        if INIT_LOOP.match(line) and i + 1 < len(lines) and lines[i + 1].strip() == "begin":
            depth = len(lines[i + 1]) - len(lines[i + 1].lstrip())
            keep.update((i, i + 1))
            for j in range(i + 2, len(lines)):
                if lines[j].strip() == "end;" and len(lines[j]) - len(lines[j].lstrip()) == depth:
                    keep.add(j)
                    break
    return keep


def cut(lines, a, b, keep=None):
    """lines without lines[a:b], except the protected ones there."""
    keep = protected(lines) if keep is None else keep
    return lines[:a] + [line for i, line in enumerate(lines[a:b], a) if i in keep] + lines[b:]


def reduce_text(reducer, text, jobs, log):
    lines = text.splitlines()

    def attempt(candidates):
        """The first interesting candidate of a list, tried jobs at a time."""
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            for start in range(0, len(candidates), jobs):
                batch = candidates[start:start + jobs]
                results = list(pool.map(lambda c: reducer.interesting("\n".join(c) + "\n"), batch))
                for c, ok in zip(batch, results):
                    if ok:
                        return c
        return None

    changed = True
    while changed:
        changed = False
        # Whole declarations: a type, a variable or a routine with every line that names it.
        names = identifiers(lines)
        i = 0
        while i < len(names):
            batch = names[i:i + jobs]
            found = attempt([without_identifier(lines, n) for n in batch])
            if found is not None and found != lines:
                lines = found
                changed = True
                log("identifiers: %d lines" % len(lines))
            else:
                i += jobs
        # Indented blocks, largest first.
        i = 0
        while True:
            spans = [s for s in blocks(lines)]
            if i >= len(spans):
                break
            keep = protected(lines)
            candidates = [c for c in (cut(lines, a, b, keep) for a, b in spans[i:i + jobs * 4]) if c != lines]
            if not candidates:
                i += jobs * 4
                continue
            found = attempt(candidates)
            if found is None:
                i += jobs * 4
                continue
            lines = found
            changed = True
            log("blocks: %d lines" % len(lines))
        # Chunks of lines, halving their size.
        n = max(1, len(lines) // 2)
        while n >= 1:
            pos = 0
            while pos < len(lines):
                starts = list(range(pos, len(lines), n))[:jobs * 2]
                found = None
                keep = protected(lines)
                pairs = [(s, cut(lines, s, s + n, keep)) for s in starts]
                pairs = [(s, c) for s, c in pairs if c != lines]
                with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
                    results = list(pool.map(lambda p: reducer.interesting("\n".join(p[1]) + "\n"), pairs))
                for (s, c), ok in zip(pairs, results):
                    if ok:
                        found = (s, c)
                        break
                if found:
                    pos, lines = found
                    changed = True
                    log("chunks of %d: %d lines" % (n, len(lines)))
                else:
                    pos = starts[-1] + n
            n //= 2
    return "\n".join(lines) + "\n"


def cmd_reduce(args):
    zrk, qemu = find_tools(args)
    with open(args.program) as f:
        text = f.read()
    configs = [(n, s) for n, s in selected_configs(args.config, args.add) if n != REFERENCE]
    timeouts = (args.compile_timeout, args.run_timeout)
    # What fails now: the failure to keep.
    outcomes = {REFERENCE: compile_config(zrk, qemu, text, dict(CONFIGS)[REFERENCE], timeouts)}
    for name, steps in configs:
        outcomes[name] = compile_config(zrk, qemu, text, steps, timeouts)
    findings = compare(outcomes, every_internal=True)
    wanted = [f for f in findings if f[0].startswith("O1-") or set(n for n, _ in configs) <= set(f[1])]
    if args.kind:
        wanted = [f for f in wanted if f[0] == args.kind]
    if not wanted:
        sys.stderr.write("randtest: no failure to keep at %s: %s\n" % (
            ", ".join(n for n, _ in configs), "; ".join("%s %s" % (f[0], f[1]) for f in findings) or "none"))
        return 2
    kind, names, detail = wanted[0]
    internal = None
    if kind in ("internal-error", "O1-internal-error"):
        internal = re.search(r"\d+", detail).group(0) if not args.any_internal else None
    print("keeping %s at %s (%s)" % (kind, ", ".join(names), detail[:200]), flush=True)
    failing = outcomes[REFERENCE if kind.startswith("O1-") else names[0]]
    line = failure_line(text, failing.build.messages) if not failing.build.compiled else None
    reducer = Reducer(zrk, qemu, configs, timeouts, kind, internal, line)
    reducer.reference_compiles = outcomes[REFERENCE].build.compiled or kind in ("output-differs", "run-timeout")
    if kind.endswith("compile-error"):
        reducer.errors = failing.errors
    reducer.check_validity(text)
    start = time.time()
    reduced = reduce_text(reducer, text, args.jobs, lambda m: print(m, flush=True) if args.verbose else None)
    output = args.output or os.path.splitext(args.program)[0] + ".min.pas"
    with open(output, "w") as f:
        f.write(reduced)
    print("%d lines of %d in %s (%d tests, %.0f s)" % (len(reduced.splitlines()), len(text.splitlines()),
                                                     output, reducer.tests, time.time() - start))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--zrk", required=True, help="the compiler")
    common.add_argument("--qemu", default="qemu-aarch64")
    common.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    common.add_argument("--config", action="append", default=[],
                        help="compare only these configurations with O1 (repeatable; %s)" %
                             ", ".join(n for n, _ in CONFIGS))
    common.add_argument("--add", action="append", default=[],
                        help="an option added to every compile but O1's (repeatable; -OoNOCSE, say)")
    common.add_argument("--compile-timeout", type=float, default=120, help="seconds per compile")
    common.add_argument("--run-timeout", type=float, default=30, help="seconds per run")
    run = sub.add_parser("run", parents=[common], help="compile and compare a range of seeds")
    run.add_argument("--seeds", default="1-100", help="seeds: 1-300,417,... or @FILE")
    run.add_argument("--skip", default="", help="seeds to leave out: 5,17-19 or @FILE")
    run.add_argument("--without", action="append", default=[], choices=sorted(randprog.FEATURES),
                     help="generate without a kind of construct (repeatable)")
    run.add_argument("--out", help="folder for the failing programs")
    run.add_argument("--progress", type=int, default=0, help="a line every N programs")
    run.add_argument("-v", "--verbose", action="store_true")
    red = sub.add_parser("reduce", parents=[common], help="reduce a failing program")
    red.add_argument("program")
    red.add_argument("-o", "--output", help="the reduced program (default: PROGRAM.min.pas)")
    red.add_argument("--kind", help="the kind of failure to keep, when several")
    red.add_argument("--any-internal", action="store_true", help="keep any internal error, not only its number")
    red.add_argument("-v", "--verbose", action="store_true")
    args = parser.parse_args()
    if args.command == "run":
        return cmd_run(args)
    return cmd_reduce(args)


if __name__ == "__main__":
    sys.exit(main())
