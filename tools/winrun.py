#!/usr/bin/env python3
"""Runs a Windows on Arm program (zrk -Twin64) here, under Wine for arm64
in qemu-aarch64.

    tools/winrun.py [--prefix DIR] [--timeout S] [--debug CHANNELS] prog.exe [args...]

The exit code, the standard output and the standard error are the
program's.  Standard input is passed on.

Wine cannot start its own helpers on this machine: it starts them as new
processes, and the kernel runs no AArch64 program without qemu in front of
it.  So the prefix (WINEPREFIX) is made here, without wineboot: its
system32 folder is a link to the AArch64 DLLs of the Wine package (their
placeholder DLLs and export tables are real), and a Wine server of the
run's own is started under qemu before the program and ended after it.
One prefix serves one process at a time; give every parallel run a prefix
of its own (a lit test uses one beside its %t).  --prefix defaults to
.wineprefix beside the program.

--debug CHANNELS sets WINEDEBUG (default -all), e.g. +seh to see faults
with their registers, +module,+loaddll to see what is loaded.

Used as a module by tools/level_check.py: `run(exe, args, prefix=...)`.
When Wine for arm64 is missing the script says so and exits with 125
(`MISSING`); `available()` tells without running anything.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

WINE_DIR = "/usr/lib/wine"
WINE = os.path.join(WINE_DIR, "wine64")
WINESERVER = os.path.join(WINE_DIR, "wineserver64")
DLL_DIR = "/usr/lib/aarch64-linux-gnu/wine/aarch64-windows"
MISSING = 125
INSTALL_HINT = ("Wine for arm64 is not installed: dpkg --add-architecture arm64 && apt-get update && "
                "apt-get install --no-install-recommends wine64:arm64 (build.sh does this)")


def qemu():
    return shutil.which("qemu-aarch64")


def missing():
    """What is missing to run Windows programs here, or None."""
    if not qemu():
        return "qemu-aarch64 is not installed (Debian package qemu-user)"
    for path in (WINE, WINESERVER, os.path.join(DLL_DIR, "kernel32.dll")):
        if not os.path.exists(path):
            return INSTALL_HINT
    return None


def available():
    return missing() is None


def make_prefix(prefix):
    """A Wine prefix without wineboot: drive_c/windows/system32 names the
    package's AArch64 DLLs."""
    system32 = os.path.join(prefix, "drive_c", "windows", "system32")
    if os.path.islink(system32) and os.readlink(system32) == DLL_DIR:
        return
    os.makedirs(os.path.dirname(system32), exist_ok=True)
    if os.path.islink(system32):
        os.unlink(system32)
    elif os.path.isdir(system32):
        shutil.rmtree(system32)
    os.symlink(DLL_DIR, system32)


def server_socket(prefix):
    """The socket path of the Wine server of a prefix, or None while the
    server has not said where it listens (the prefix's file "wineserver"
    names its folder under the temporary directory)."""
    try:
        with open(os.path.join(prefix, "wineserver")) as f:
            folder = f.read().strip()
    except OSError:
        return None
    st = os.stat(prefix)
    tmp = os.environ.get("TMPDIR", "/tmp")
    for base in (tmp, "/tmp"):
        path = os.path.join(base, folder, "server-%x-%x" % (st.st_dev, st.st_ino), "socket")
        if os.path.exists(path):
            return path
    return None


def wine_env(prefix, debug, env=None):
    env = dict(os.environ if env is None else env)
    env["WINEPREFIX"] = os.path.abspath(prefix)
    env["WINELOADERNOEXEC"] = "1"
    env["WINEDEBUG"] = debug
    # No desktop, no windows: a console program here.
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def start_server(prefix, env):
    """Starts the prefix's Wine server under qemu and waits until it
    listens.  Answers the server process (None when one was running
    already)."""
    try:
        os.unlink(os.path.join(prefix, "wineserver"))
    except OSError:
        pass
    # -p 0: the server ends as soon as its last client has gone.
    server = subprocess.Popen([qemu(), "-L", "/", WINESERVER, "-f", "-p0"], env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if server_socket(prefix):
            return server
        if server.poll() is not None:
            # Another server holds the prefix's lock: it is used as it is.
            if server_socket(prefix):
                return None
            raise RuntimeError("the Wine server did not start: " +
                               server.stderr.read().decode(errors="replace").strip())
        time.sleep(0.01)
    server.kill()
    server.wait()
    raise RuntimeError("the Wine server did not start within 30 seconds")


def stop_server(server):
    if server is None:
        return
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()
    server.stderr.close()


def run(exe, args=(), prefix=None, cwd=None, timeout=None, debug="-all", env=None, **popen):
    """Runs exe with args under Wine; answers the subprocess.CompletedProcess
    of the run (popen arguments such as capture_output and stdin are passed
    on).  Raises RuntimeError when Wine is missing or its server does not
    start, subprocess.TimeoutExpired after timeout seconds."""
    why = missing()
    if why:
        raise RuntimeError(why)
    exe = os.path.abspath(exe)
    if prefix is None:
        prefix = os.path.join(os.path.dirname(exe), ".wineprefix")
    prefix = os.path.abspath(prefix)
    make_prefix(prefix)
    env = wine_env(prefix, debug, env)
    server = start_server(prefix, env)
    try:
        return subprocess.run([qemu(), "-L", "/", WINE, exe] + list(args), cwd=cwd, env=env, timeout=timeout,
                              **popen)
    finally:
        if server is not None and server.poll() is None and timeout is not None:
            # A program killed at its time-out leaves its server waiting.
            try:
                server.wait(timeout=5)
            except subprocess.TimeoutExpired:
                server.kill()
        stop_server(server)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--prefix", help="the Wine prefix (default: .wineprefix beside the program)")
    parser.add_argument("--timeout", type=float, default=None, help="seconds before the program is ended")
    parser.add_argument("--debug", default="-all", help="WINEDEBUG channels (default -all)")
    parser.add_argument("exe")
    parser.add_argument("args", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    why = missing()
    if why:
        print("winrun: cannot run %s: %s" % (args.exe, why), file=sys.stderr)
        return MISSING
    if not os.path.exists(args.exe):
        print("winrun: %s: no such program" % args.exe, file=sys.stderr)
        return MISSING
    try:
        result = run(args.exe, args.args, prefix=args.prefix, timeout=args.timeout, debug=args.debug)
    except subprocess.TimeoutExpired:
        print("winrun: %s: ended after %g seconds" % (args.exe, args.timeout), file=sys.stderr)
        return 124
    except RuntimeError as e:
        print("winrun: %s" % e, file=sys.stderr)
        return MISSING
    return result.returncode if result.returncode >= 0 else 128 - result.returncode


if __name__ == "__main__":
    sys.exit(main())
