#!/usr/bin/env python3
"""Runs a program under qemu-aarch64's gdb stub and gdb-multiarch in batch
mode with the commands of a file; prints gdb's output.

    gdbrun.py program commands-file [program arguments]

The port is a free one picked by the system; qemu and gdb both run under
a time limit, and qemu is killed when gdb ends, so the test never hangs."""
import os
import socket
import subprocess
import sys
import time

LIMIT = 60


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if int(fields[1].rsplit(":", 1)[1], 16) == port and fields[3] == "0A":
                return True
    return False


def main():
    prog, cmds = sys.argv[1], sys.argv[2]
    port = free_port()
    env = dict(os.environ)
    qemu = subprocess.Popen(["timeout", str(LIMIT), "qemu-aarch64", "-g", str(port), prog] + sys.argv[3:],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    try:
        # Wait until the stub listens (without connecting: the stub takes
        # one client only).
        for _ in range(200):
            if listening(port):
                break
            time.sleep(0.05)
        gdb = subprocess.run(
            ["timeout", str(LIMIT), "gdb-multiarch", "-nx", "-batch", "-ex", "set pagination off",
             "-ex", "set confirm off", "-ex", "file " + prog, "-ex", "target remote 127.0.0.1:%d" % port,
             "-x", cmds, "-ex", "kill"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        sys.stdout.write(gdb.stdout.decode(errors="replace"))
    finally:
        qemu.kill()
        out, _ = qemu.communicate()
        sys.stdout.write("--- program output\n" + out.decode(errors="replace"))


if __name__ == "__main__":
    main()
