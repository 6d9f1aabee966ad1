#!/bin/sh
# Installs what the build needs (on Debian, when run as root or with sudo)
# and builds zrk into ./build.  Usage: ./build.sh [extra cmake options]
set -eu
# llvm-14-tools brings lit, FileCheck and split-file for the command-line tests;
# clang compiles the C twin of the benchmark program; libc6-arm64-cross gives
# qemu-aarch64 -L /usr/aarch64-linux-gnu the dynamic loader that programs
# linked against shared libraries need.
PACKAGES="g++ cmake ninja-build libgtest-dev llvm-14-tools python3 binutils-aarch64-linux-gnu qemu-user clang libc6-arm64-cross"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO apt-get update
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
BUILD_DIR=${BUILD_DIR:-build}
# The compiler is built with link-time optimisation unless the options given say otherwise (it is
# left out of sanitizer and debug builds).
cmake -S . -B "$BUILD_DIR" -G Ninja -DZRK_LTO=ON "$@"
cmake --build "$BUILD_DIR"
