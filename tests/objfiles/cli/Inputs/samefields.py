#!/usr/bin/env python3
"""Compares the header fields of a file as zrk-objhdr printed them (OURS)
with llvm-readobj's print of the same file (THEIRS).

Every "Key: value" line of OURS must agree with the next line of THEIRS
that has the same key, after the line that agreed before: its value is
one of the words of THEIRS' value (llvm-readobj adds names and brackets,
"Machine: IMAGE_FILE_MACHINE_ARM64 (0xAA64)", "Characteristics [ (0x26)").
With --any-order each line of OURS agrees with some line of THEIRS.
Prints the number of fields that agree, or the first that does not and
exits 1."""

import re
import sys


def fields(text):
    out = []
    for line in text.splitlines():
        m = re.match(r"\s*([A-Za-z][\w/]*)(?::| \[)\s?(.*)$", line)
        if m:
            out.append((m.group(1), [w for w in re.split(r"[\s()\[\]]+", m.group(2)) if w], line.strip()))
    return out


def main(argv):
    any_order = "--any-order" in argv
    args = [a for a in argv[1:] if a != "--any-order"]
    ours = [(k, v[0] if v else "") for k, v, _ in fields(open(args[0]).read())]
    theirs = fields(open(args[1]).read())
    if not ours:
        print("no fields to compare")
        return 1
    at = 0
    for key, value in ours:
        if any_order:
            found = any(k == key and value in words for k, words, _ in theirs)
            if not found:
                print("no %s: %s among llvm-readobj's fields" % (key, value))
                return 1
            continue
        while at < len(theirs) and theirs[at][0] != key:
            at += 1
        if at == len(theirs):
            print("%s: %s: llvm-readobj has no more fields %s" % (key, value, key))
            return 1
        if value not in theirs[at][1]:
            print("%s: %s differs from llvm-readobj's \"%s\"" % (key, value, theirs[at][2]))
            return 1
        at += 1
    print("%d fields agree" % len(ours))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
