#!/usr/bin/env bash
# One command for the benchmark figures: builds the release configuration
# with the benchmarks (preset "bench", build/bench), generates the 16 KiB
# and 64 MiB documents of every kind into a temporary folder, and compares
# forward and backward through the entry points and through the zamwp tool
# with cp of the same files, alternating, several runs each; prints medians,
# ratios and peak resident memory. Not a test: it asserts nothing.
#
#   bash bench/run.sh                 # 7 runs each
#   RUNS=11 bash bench/run.sh         # more runs
#   bash bench/run.sh --kinds text,code --sizes 64m
#   GBENCH=1 bash bench/run.sh        # also the Google Benchmark program
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" >/dev/null

args=(--runs "${RUNS:-7}")
tool=build/bench/tools/zamwp/zamwp
if [ -x "$tool" ]; then
  args+=(--tool "$tool")
else
  echo "run.sh: no zamwp tool built; its columns stay empty" >&2
fi
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores," \
     "$(free -g | awk '/^Mem:/ {print $2}') GiB; $(uname -sr)"
build/bench/bench/zamwp_bench_compare "${args[@]}" "$@"

if [ "${GBENCH:-0}" = 1 ]; then
  build/bench/bench/zamwp_bench --benchmark_counters_tabular=true
fi
