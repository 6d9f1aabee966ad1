#!/bin/sh
# Installs what the build needs (on Debian, when run as root or with sudo)
# and builds zrk into ./build.  Usage: ./build.sh [extra cmake options]
set -eu
# llvm-14-tools brings lit, FileCheck and split-file for the command-line tests;
# clang compiles the C twin of the benchmark program; libc6-arm64-cross gives
# qemu-aarch64 -L /usr/aarch64-linux-gnu the dynamic loader that programs
# linked against shared libraries need; gdb-multiarch, llvm-14 (llvm-dwarfdump),
# lld and the arm64 C library are for the debug-information tests; wine64:arm64
# (of the foreign architecture arm64) runs the Windows on Arm programs of the
# tests under qemu-aarch64 (tools/winrun.py).
PACKAGES="g++ cmake ninja-build libgtest-dev llvm-14-tools python3 binutils-aarch64-linux-gnu qemu-user clang libc6-arm64-cross gdb-multiarch llvm-14 lld libc6-dev-arm64-cross libgcc-12-dev-arm64-cross wine64:arm64"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
  case " $missing " in
    *:arm64\ *) dpkg --print-foreign-architectures | grep -qx arm64 || $SUDO dpkg --add-architecture arm64 ;;
  esac
  $SUDO apt-get update
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
BUILD_DIR=${BUILD_DIR:-build}
case $BUILD_DIR in
  /*) build_abs=$BUILD_DIR ;;
  *) build_abs=$(pwd)/$BUILD_DIR ;;
esac

# A release build is optimised with a profile: an instrumented zrk first compiles the run-time
# library and a generated training program, and the profile it leaves guides the real build.
# The profile is made once per build folder (delete $BUILD_DIR/pgo to make it again); ZRK_PGO=0,
# a sanitizer build and a debug build go without.
pgo=${ZRK_PGO:-1}
case " $* " in
  *-DZRK_SANITIZE=ON*|*-DCMAKE_BUILD_TYPE=Debug*) pgo=0 ;;
esac
profile=$build_abs/pgo/profile
if [ "$pgo" = 1 ] && [ ! -f "$profile.done" ]; then
  gen=$build_abs/pgo/gen
  rm -rf "$profile" "$gen"
  cmake -S . -B "$gen" -G Ninja -DZRK_TESTS=OFF "$@" \
    "-DCMAKE_CXX_FLAGS=-fprofile-generate=$profile -fprofile-prefix-path=$gen -fprofile-update=single"
  cmake --build "$gen"
  python3 bench/gen_program.py -n 300 --seed 7 -o "$gen/train" --name train >/dev/null
  for level in -O1 -O2; do
    "$gen/bin/zrk" "$level" -Cn -s "-FE$gen/train" "$gen/train/train.pas" >/dev/null
  done
  rm -rf "$gen"
  touch "$profile.done"
fi
set -- -DZRK_LTO=ON "$@"
if [ "$pgo" = 1 ]; then
  set -- "-DCMAKE_CXX_FLAGS=-fprofile-use=$profile -fprofile-prefix-path=$build_abs -fprofile-correction -Wno-missing-profile -Wno-coverage-mismatch" "$@"
fi
# Link-time optimisation of zrk is on unless the options given say otherwise (it is left out of
# sanitizer and debug builds).
cmake -S . -B "$BUILD_DIR" -G Ninja "$@"
cmake --build "$BUILD_DIR"
