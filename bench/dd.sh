#!/usr/bin/env bash
# One large document of each kind through the tool, each direction, against
# `dd bs=8k` of the same file: the floor of a program that reads and writes
# through 8 KiB blocks. Wall seconds, medians of RUNS runs (default 5), and
# the tool's peak resident memory. Not a test: it asserts nothing.
#
#   bash bench/dd.sh
#   SIZE=16m RUNS=3 bash bench/dd.sh
set -euo pipefail
cd "$(dirname "$0")/.."
size=${SIZE:-64m}
runs=${RUNS:-5}
if [ -z "${NO_BUILD:-}" ]; then
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j 2 --target zamwp_cli zamwp_bench_gen >/dev/null
fi
tool=$PWD/build/bench/tools/zamwp/zamwp
work=$(mktemp -d "${TMPDIR:-/tmp}/zamwp-dd-XXXXXX")
trap 'rm -rf "$work"' EXIT

median() {
  local times=()
  for _ in $(seq "$runs"); do
    rm -f "$work/out"
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

printf '%-10s %-9s %8s %8s %7s %9s\n' kind direction "dd s" "zamwp s" "x dd" "peak KiB"
for kind in text code embedded; do
  build/bench/bench/zamwp_bench_gen "$kind" "$size" "$work/$kind.wp"
  "$tool" to-text -q "$work/$kind.wp" -o "$work/$kind.txt"
  for direction in forward backward; do
    if [ "$direction" = forward ]; then
      input=$work/$kind.wp
      run=("$tool" to-text -q --force "$input" -o "$work/out")
    else
      input=$work/$kind.txt
      run=("$tool" to-doc -q --force "$input" -o "$work/out")
    fi
    dd_time=$(median dd if="$input" of="$work/out" bs=8k)
    tool_time=$(median "${run[@]}")
    peak=$(/usr/bin/time -f %M "${run[@]}" 2>&1 >/dev/null | tail -1)
    printf '%-10s %-9s %8.3f %8.3f %7.2f %9s\n' "$kind" "$direction" "$dd_time" "$tool_time" \
      "$(echo "$tool_time / $dd_time" | bc -l)" "$peak"
  done
done
