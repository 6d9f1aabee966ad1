#!/bin/sh
# Compile-speed benchmark: writes one large program in Pascal and its twin
# in C, compiles the Pascal one with zrk and the C one with clang -O0, both
# for Linux AArch64 and both only to an object file, and reports for each
# size the best wall and CPU times, the peak memory, the lines per CPU
# second and the ratios to clang, for zrk's default mode (assembler text in
# a file), -ap (the text piped to the assembler) and -s (no assembler run:
# zrk's own work).
#
#   bench/run.sh [-n ROUTINES[,ROUTINES...]] [-r RUNS] [-s SEED] [-w DIR] [-z ZRK] [-c CLANG]
#
# Exit status: 0 when both compilers were measured; 2 when zrk could not
# compile the program (clang's figures are still reported); 1 on any other
# problem (a missing tool, clang failing).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
sizes="500,2000,8000"
runs=1
seed=1
work=${TMPDIR:-/tmp}/zrk-bench
zrk=$(cd "$here/.." && pwd)/build/bin/zrk
clang=clang

usage() {
  sed -n '10p' "$0" | sed 's/^# *//' >&2
  exit 1
}

while getopts n:r:s:w:z:c:h opt; do
  case $opt in
    n) sizes=$OPTARG ;;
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
sizes=$(echo "$sizes" | tr ',' ' ')
[ -n "$sizes" ] || usage
for number in $sizes "$runs" "$seed"; do
  case $number in
    '' | *[!0-9]*) usage ;;
  esac
done
if [ "$runs" -lt 1 ]; then usage; fi
for routines in $sizes; do
  if [ "$routines" -lt 1 ]; then usage; fi
done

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

# One run of one compiler: prints "wall cpu peak-KiB", or nothing when it
# failed (the reason is on standard error, its output in the log).
measure() {
  object=$1
  log=$2
  shift 2
  (cd "$work" && python3 "$here/measure.py" --runs 1 --object "$object" --log "$log" "$@")
}

# The better of two sets of figures (the first may be empty): the shorter
# wall and CPU times, the larger peak.
best() {
  if [ -z "$1" ]; then
    echo "$2"
  else
    echo "$1 $2" | awk '{ print ($1 < $4 ? $1 : $4), ($2 < $5 ? $2 : $5), ($3 > $6 ? $3 : $6) }'
  fi
}

# A row: name, figures, lines compiled, and clang's figures for the ratios
# (none for clang's own row).  Times are kept above a millisecond so that a
# tiny run divides safely.
row() {
  echo "$2 $3 ${4-}" | awk -v name="$1" '
    function atleast(x, low) { return x > low ? x : low }
    { printf "%-14s %9.3f %9.3f %10.1f %10.0f", name, $1, $2, $3 / 1024, $4 / atleast($2, 0.001)
      if (NF >= 7)
        printf " %8.2f %8.2f %8.2f", $5 / atleast($1, 0.001), $6 / atleast($2, 0.001), $3 / atleast($7, 1)
      printf "\n" }'
}

status=0
for routines in $sizes; do
  python3 "$here/gen_program.py" -n "$routines" --seed "$seed" -o "$work" --name bench
  pas_lines=$(wc -l < "$work/bench.pas")
  c_lines=$(wc -l < "$work/bench.c")

  echo "Benchmark: $routines routines (seed $seed), $pas_lines lines of Pascal, $c_lines lines of C; best of $runs runs"
  printf '%-14s %9s %9s %10s %10s %8s %8s %8s\n' "" "wall s" "CPU s" "peak MiB" "lines/s" "x wall" "x CPU" "memory"

  # The runs take turns, clang then each mode of zrk, so that a change in
  # the machine's load falls on all of them alike.  The default mode first:
  # when it fails nothing else of zrk is measured; a mode that fails once
  # is not run again.
  clang_figures= default_figures= pipe_figures= script_figures=
  pipe_reason= script_reason=
  run=0
  while [ "$run" -lt "$runs" ]; do
    run=$((run + 1))
    figures=$(measure bench-c.o clang.log -- "$clang" -O0 --target=aarch64-linux-gnu -w -c bench.c -o bench-c.o) ||
      fail "clang did not compile the C twin; see $work/clang.log"
    clang_figures=$(best "$clang_figures" "$figures")
    for mode in default pipe script; do
      case $mode in
        default)
          set -- bench.o zrk.log -- "$zrk" -Cn bench.pas
          ;;
        pipe)
          [ -z "$pipe_reason" ] || continue
          set -- bench.o zrk-ap.log -- "$zrk" -Cn -ap bench.pas
          ;;
        script)
          [ -z "$script_reason" ] || continue
          set -- bench.s zrk-s.log --assembler-text -- "$zrk" -Cn -s bench.pas
          ;;
      esac
      if [ ! -x "$zrk" ]; then
        reason="$zrk is not there (build zrk first, or name it with -z)"
      elif figures=$(measure "$@" 2> "$work/zrk.reason"); then
        case $mode in
          default) default_figures=$(best "$default_figures" "$figures") ;;
          pipe) pipe_figures=$(best "$pipe_figures" "$figures") ;;
          script) script_figures=$(best "$script_figures" "$figures") ;;
        esac
        continue
      else
        reason="$(cat "$work/zrk.reason"); its messages are in $work/$2"
      fi
      case $mode in
        default)
          row "clang -O0" "$clang_figures" "$c_lines"
          echo "zrk: NOT MEASURED, zrk could not compile the benchmark program to an object file:"
          echo "  $reason"
          echo "Only clang's figures are reported."
          exit 2
          ;;
        pipe) pipe_reason=$reason ;;
        script) script_reason=$reason ;;
      esac
    done
  done

  row "clang -O0" "$clang_figures" "$c_lines"
  row "zrk -Cn" "$default_figures" "$pas_lines" "$clang_figures"
  for mode in pipe script; do
    case $mode in
      pipe) name="zrk -Cn -ap" figures=$pipe_figures reason=$pipe_reason ;;
      script) name="zrk -Cn -s" figures=$script_figures reason=$script_reason ;;
    esac
    if [ -n "$reason" ]; then
      echo "$name: NOT MEASURED: $reason"
      status=2
    else
      row "$name" "$figures" "$pas_lines" "$clang_figures"
    fi
  done
done
echo "x wall, x CPU: clang's time divided by zrk's; memory: zrk's peak as a share of clang's;"
echo "lines/s: lines per CPU second; -s runs no assembler (zrk's own work and memory)"
exit $status
