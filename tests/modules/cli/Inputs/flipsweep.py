"""Single-byte flips of a compiled unit, each compiled into a program.

    flipsweep.py ZRK DIR UNIT N

DIR holds prog.pas, UNIT.pas and UNIT's compiled unit and object, made by
ZRK, and expected.txt, the good program's output.  For every byte of the
header and N offsets spread over the rest of the file, the byte is flipped
in a fresh folder (the other files keep their times):

  - with the unit's source there, the program compiles (at -O- and -O2 in
    turn) and prints expected.txt;
  - without it, the compilation fails with a fatal message at the unit's
    name in the uses clause: "Error reading QMU-File" for damage, "Can't
    find unit" when the flip made a file of another kind (magic, version,
    processor, target).

Never a wrong program, an internal error or a crash.  Prints one line of
counts; any other outcome is printed and makes the exit status 1.
"""
import os
import shutil
import subprocess
import sys

HEADER = 44
OTHER_KIND = set(range(6)) | {8, 10}


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=300)
    return p.returncode, (p.stdout + p.stderr).decode("latin-1")


def main(argv):
    zrk, base, unit, n = argv[1], argv[2], argv[3], int(argv[4])
    qmu = open(os.path.join(base, unit + ".qmu"), "rb").read()
    expected = open(os.path.join(base, "expected.txt")).read()
    offsets = sorted(set(range(HEADER)) | {HEADER + i * (len(qmu) - HEADER) // n for i in range(n)} |
                     {len(qmu) - 1})
    bad = []
    counts = {"recompiled": 0, "damaged": 0, "other kind": 0}
    for k, at in enumerate(offsets):
        d = os.path.join(base, "flip%d" % at)
        os.makedirs(d)
        for f in ("prog.pas", unit + ".pas", unit + ".o"):
            shutil.copy2(os.path.join(base, f), d)
        data = bytearray(qmu)
        data[at] ^= 0x10
        target = os.path.join(d, unit + ".qmu")
        open(target, "wb").write(data)
        st = os.stat(os.path.join(base, unit + ".qmu"))
        os.utime(target, ns=(st.st_atime_ns, st.st_mtime_ns))
        rc, out = run([zrk, "-O2" if k % 2 else "-O-", "prog.pas"], d)
        if rc != 0 or "Internal error" in out:
            bad.append("%d with source: %s" % (at, out.strip()[-300:]))
            continue
        rc, got = run(["qemu-aarch64", "./prog"], d)
        if rc != 0 or got != expected:
            bad.append("%d: wrong program: %r" % (at, got[-200:]))
            continue
        counts["recompiled"] += 1
        # The same flip without the source.
        os.remove(os.path.join(d, unit + ".pas"))
        open(target, "wb").write(data)
        os.utime(target, ns=(st.st_atime_ns, st.st_mtime_ns))
        rc, out = run([zrk, "prog.pas"], d)
        want = "Can't find unit" if at in OTHER_KIND else "Error reading QMU-File"
        if rc != 1 or "Internal error" in out or ("prog.pas(2,6) Fatal: " + want) not in out:
            bad.append("%d without source (rc %d): %s" % (at, rc, out.strip()[-300:]))
            continue
        counts["other kind" if at in OTHER_KIND else "damaged"] += 1
        shutil.rmtree(d)
    print("flips %d: recompiled and right %d; without source: damaged %d, other kind %d" %
          (len(offsets), counts["recompiled"], counts["damaged"], counts["other kind"]))
    for line in bad:
        print("BAD " + line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
