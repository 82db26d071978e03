#!/usr/bin/env bash
# The batch figures: an archive of 10,000 documents of 4 to 40 KiB in 100
# folders, converted with `zamwp to-text -r` and back with `zamwp to-doc -r`
# on all cores and on one job, against `cp -r` of the same tree, and
# to-text on 1, 2, 4, ... jobs. Wall times in seconds, medians of RUNS runs
# (default 3). Not a test: it asserts nothing.
#
#   bash bench/archive.sh
#   COUNT=2000 FOLDERS=20 RUNS=5 bash bench/archive.sh
set -euo pipefail
cd "$(dirname "$0")/.."
count=${COUNT:-10000}
folders=${FOLDERS:-100}
runs=${RUNS:-3}
cores=$(nproc 2>/dev/null || echo 2)

if [ -z "${NO_BUILD:-}" ]; then
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j 2 --target zamwp_cli zamwp_bench_tree >/dev/null
fi
tool=$PWD/build/bench/tools/zamwp/zamwp
work=$(mktemp -d "${TMPDIR:-/tmp}/zamwp-archive-XXXXXX")
trap 'rm -rf "$work"' EXIT
build/bench/bench/zamwp_bench_tree "$work/archive" "$count" "$folders"
bytes=$(du -sb "$work/archive" | cut -f1)

# Median wall time of a command run $runs times; $2 is made empty before each run.
median() {
  local out=$1
  shift
  local times=()
  for _ in $(seq "$runs"); do
    rm -rf "$out"
    mkdir -p "$out"
    sync
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $cores cores;" \
     "archive: $count documents, $folders folders, $((bytes / 1048576)) MiB"
cp_time=$(median "$work/copy" cp -r "$work/archive/." "$work/copy")
rm -rf "$work/texts" && mkdir -p "$work/texts" && "$tool" to-text -q -r "$work/archive" --out-dir "$work/texts" || true
printf '%-34s %8s %8s\n' "" seconds "x cp -r"
row() { printf '%-34s %8.3f %8.2f\n' "$1" "$2" "$(echo "$2 / $cp_time" | bc -l)"; }
row "cp -r" "$cp_time"
row "to-text -r, -j $cores" "$(median "$work/out" "$tool" to-text -q -j "$cores" -r "$work/archive" --out-dir "$work/out")"
row "to-text -r, -j 1" "$(median "$work/out" "$tool" to-text -q -j 1 -r "$work/archive" --out-dir "$work/out")"
row "to-doc -r, -j $cores" "$(median "$work/out" "$tool" to-doc -q -j "$cores" -r "$work/texts" --out-dir "$work/out")"
row "to-doc -r, -j 1" "$(median "$work/out" "$tool" to-doc -q -j 1 -r "$work/texts" --out-dir "$work/out")"
echo "scaling of to-text -r:"
jobs=1
while [ "$jobs" -le "$cores" ]; do
  row "  -j $jobs" "$(median "$work/out" "$tool" to-text -q -j "$jobs" -r "$work/archive" --out-dir "$work/out")"
  jobs=$((jobs * 2))
done
