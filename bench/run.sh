#!/bin/sh
# Compile-speed benchmark: writes one large program in Pascal and its twin
# in C, compiles the Pascal one with zrk and the C one with clang -O0, both
# for Linux AArch64 and both only to an object file, and reports the best
# wall and CPU times, the ratio and the peak memory of each.
#
#   bench/run.sh [-n ROUTINES] [-r RUNS] [-s SEED] [-w DIR] [-z ZRK] [-c CLANG]
#
# Exit status: 0 when both compilers were measured; 2 when zrk could not
# compile the program (clang's figures are still reported); 1 on any other
# problem (a missing tool, clang failing).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
routines=2000
runs=3
seed=1
work=${TMPDIR:-/tmp}/zrk-bench
zrk=$(cd "$here/.." && pwd)/build/bin/zrk
clang=clang

usage() {
  sed -n '7p' "$0" | sed 's/^# *//' >&2
  exit 1
}

while getopts n:r:s:w:z:c:h opt; do
  case $opt in
    n) routines=$OPTARG ;;
    r) runs=$OPTARG ;;
    s) seed=$OPTARG ;;
    w) work=$OPTARG ;;
    z) zrk=$OPTARG ;;
    c) clang=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 0 ] || usage
for number in "$routines" "$runs" "$seed"; do
  case $number in
    '' | *[!0-9]*) usage ;;
  esac
done
if [ "$runs" -lt 1 ] || [ "$routines" -lt 1 ]; then usage; fi

fail() {
  echo "run.sh: $*" >&2
  exit 1
}

# The compilers run in the working directory: a relative path is made
# absolute, a bare name is looked up on PATH.
absolute() {
  case $1 in
    /*) echo "$1" ;;
    */*) echo "$PWD/$1" ;;
    *) command -v "$1" || echo "$1" ;;
  esac
}
zrk=$(absolute "$zrk")
clang=$(absolute "$clang")

command -v python3 > /dev/null || fail "python3 is needed"
command -v "$clang" > /dev/null || fail "$clang not found (install clang, or name it with -c)"

mkdir -p "$work"
work=$(cd "$work" && pwd)
python3 "$here/gen_program.py" -n "$routines" --seed "$seed" -o "$work" --name bench
pas_lines=$(wc -l < "$work/bench.pas")
c_lines=$(wc -l < "$work/bench.c")

# One compiler: prints "wall cpu peak-KiB", or nothing when it failed (the
# reason is on standard error, its output in the log).
measure() {
  object=$1
  log=$2
  shift 2
  (cd "$work" && python3 "$here/measure.py" --runs "$runs" --object "$object" --log "$log" -- "$@")
}

clang_figures=$(measure bench-c.o clang.log "$clang" -O0 --target=aarch64-linux-gnu -w -c bench.c -o bench-c.o) ||
  fail "clang did not compile the C twin; see $work/clang.log"

zrk_figures=""
zrk_reason=""
if [ ! -x "$zrk" ]; then
  zrk_reason="$zrk is not there (build zrk first, or name it with -z)"
elif zrk_figures=$(measure bench.o zrk.log "$zrk" -Cn bench.pas 2> "$work/zrk.reason"); then
  :
else
  zrk_figures=""
  zrk_reason="$(cat "$work/zrk.reason"); its messages are in $work/zrk.log"
fi

echo "Benchmark: $routines routines (seed $seed), $pas_lines lines of Pascal, $c_lines lines of C; best of $runs runs"
printf '%-12s %10s %10s %12s\n' "" "wall s" "CPU s" "peak MiB"
row() {
  echo "$2" | awk -v name="$1" '{ printf "%-12s %10.3f %10.3f %12.1f\n", name, $1, $2, $3 / 1024 }'
}
row "clang -O0" "$clang_figures"
if [ -z "$zrk_figures" ]; then
  echo "zrk: NOT MEASURED, zrk could not compile the benchmark program to an object file:"
  echo "  $zrk_reason"
  echo "Only clang's figures are reported."
  exit 2
fi
row "zrk" "$zrk_figures"
# Times are kept above a millisecond so that a tiny run divides safely.
echo "$clang_figures $zrk_figures" | awk '
  function atleast(x, low) { return x > low ? x : low }
  { printf "zrk against clang -O0: %.2f times as fast (wall), %.2f times as fast (CPU), %.2f of its peak memory\n",
      $1 / atleast($4, 0.001), $2 / atleast($5, 0.001), $6 / atleast($3, 1) }'
