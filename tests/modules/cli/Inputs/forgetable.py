"""Compiled units forged: a value changed and the data checksum made
right again (qmufile.py), one row of a table at a time.

    forgetable.py ZRK DIR UNIT TABLE

DIR holds prog.pas, UNIT.pas and UNIT's compiled unit and object, made by
ZRK, and expected.txt, the good program's output.  TABLE has one forgery a
line: a name, a colon and the arguments of qmufile.py, with FILE for the
compiled unit ('#' starts a comment line).  For each, in a fresh folder:

  - with the unit's source there, the program compiles (at -O- and -O2 in
    turn), the unit compiled again, and prints expected.txt;
  - without it, the compilation fails with "Error reading QMU-File" at the
    unit's name in the uses clause.

Never a wrong program, an internal error or a crash.  Prints a line per
forgery and a count; any other outcome is a line starting with BAD and
makes the exit status 1.
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=300)
    return p.returncode, (p.stdout + p.stderr).decode("latin-1")


def forge(args, qmu, cwd):
    rc, out = run([sys.executable, os.path.join(HERE, "qmufile.py")] +
                  [qmu if a == "FILE" else a for a in args], cwd)
    return rc == 0, out.strip()


def main(argv):
    zrk, base, unit, table = argv[1], argv[2], argv[3], argv[4]
    expected = open(os.path.join(base, "expected.txt")).read()
    good = os.path.join(base, unit + ".qmu")
    st = os.stat(good)
    rows = []
    for line in open(table):
        line = line.strip()
        if line and not line.startswith("#"):
            name, _, args = line.partition(":")
            rows.append((name.strip(), args.split()))
    bad = []
    done = 0
    for k, (name, args) in enumerate(rows):
        d = os.path.join(base, "forged%d" % k)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        for f in ("prog.pas", unit + ".pas", unit + ".o"):
            shutil.copy2(os.path.join(base, f), d)
        target = os.path.join(d, unit + ".qmu")
        for with_source in (True, False):
            shutil.copy2(good, target)
            ok, out = forge(args, target, d)
            if not ok:
                bad.append("%s: not forged: %s" % (name, out))
                break
            os.utime(target, ns=(st.st_atime_ns, st.st_mtime_ns))
            if with_source:
                rc, out = run([zrk, "-O2" if k % 2 else "-O-", "prog.pas"], d)
                if rc != 0 or "Internal error" in out:
                    bad.append("%s with source: %s" % (name, out.strip()[-300:]))
                    break
                rc, got = run(["qemu-aarch64", "./prog"], d)
                if rc != 0 or got != expected:
                    bad.append("%s: wrong program: %r" % (name, got[-300:]))
                    break
                os.remove(os.path.join(d, unit + ".pas"))
            else:
                rc, out = run([zrk, "prog.pas"], d)
                if rc != 1 or "Internal error" in out or "prog.pas(2,6) Fatal: Error reading QMU-File" not in out:
                    bad.append("%s without source (rc %d): %s" % (name, rc, out.strip()[-300:]))
                    break
                print("damaged: " + name)
                done += 1
                shutil.rmtree(d)
    print("forgeries %d: found %d" % (len(rows), done))
    for line in bad:
        print("BAD " + line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
