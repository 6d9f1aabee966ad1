#!/bin/sh
# Compiles examples/hello.pas with the zrk that ./build.sh built and runs it
# under qemu-aarch64.  ZRK names another compiler, OUT another folder for the
# program and its objects (default: <build>/examples).
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
ZRK=${ZRK:-$BUILD_DIR/bin/zrk}
OUT=${OUT:-$BUILD_DIR/examples}
mkdir -p "$OUT"
"$ZRK" -FE"$OUT" examples/hello.pas
qemu-aarch64 "$OUT/hello"
