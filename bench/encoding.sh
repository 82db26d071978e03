#!/usr/bin/env bash
# The tool's tagged text in UTF-8 against the code page: to-text and to-doc
# of the benchmark's text document (64 MiB), alternating, medians of wall
# and CPU time; then, with callgrind when it is installed, the instructions
# of each on an 8 MiB one (figures that do not move with the machine's
# load). Not a test: it asserts nothing but that the documents agree.
#
#   bash bench/encoding.sh            # text, 7 runs
#   RUNS=11 KIND=code bash bench/encoding.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc 2>/dev/null || echo 2)" --target zamwp_cli zamwp_bench_gen >/dev/null
tool=$PWD/build/bench/tools/zamwp/zamwp
gen=$PWD/build/bench/bench/zamwp_bench_gen
kind=${KIND:-text}
runs=${RUNS:-7}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

measure() {  # wall/cpu in ms of one command
  /usr/bin/time -f "%e %U %S" -o "$dir/time" "$@" >/dev/null
  awk '{printf "%d/%d", $1 * 1000, ($2 + $3) * 1000}' "$dir/time"
}
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

"$gen" "$kind" 64m "$dir/doc.wp"
"$tool" to-text -q "$dir/doc.wp" -o "$dir/cp.txt"
"$tool" to-text -q --encoding utf-8 "$dir/doc.wp" -o "$dir/u8.txt"
names=("to-text cp" "to-text utf-8" "to-doc (detects)" "to-doc --encoding cp" "to-doc --encoding utf-8")
declare -a times
for _ in $(seq "$runs"); do
  times[0]+="$(measure "$tool" to-text -q "$dir/doc.wp" -o "$dir/a.txt") "
  times[1]+="$(measure "$tool" to-text -q --encoding utf-8 "$dir/doc.wp" -o "$dir/b.txt") "
  times[2]+="$(measure "$tool" to-doc -q "$dir/cp.txt" -o "$dir/a.wp") "
  times[3]+="$(measure "$tool" to-doc -q --encoding cp "$dir/cp.txt" -o "$dir/b.wp") "
  times[4]+="$(measure "$tool" to-doc -q --encoding utf-8 "$dir/u8.txt" -o "$dir/c.wp") "
done
cmp -s "$dir/a.wp" "$dir/c.wp" && cmp -s "$dir/b.wp" "$dir/c.wp" || { echo "encoding.sh: the documents differ" >&2; exit 1; }
echo "$kind 64 MiB, medians of $runs runs (ms):"
for i in "${!names[@]}"; do
  wall=$(tr ' ' '\n' <<<"${times[$i]}" | grep . | cut -d/ -f1 | median)
  cpu=$(tr ' ' '\n' <<<"${times[$i]}" | grep . | cut -d/ -f2 | median)
  printf "  %-26s wall %5d  cpu %5d\n" "${names[$i]}" "$wall" "$cpu"
done

if command -v valgrind >/dev/null; then
  "$gen" "$kind" 8m "$dir/small.wp"
  "$tool" to-text -q "$dir/small.wp" -o "$dir/small-cp.txt"
  "$tool" to-text -q --encoding utf-8 "$dir/small.wp" -o "$dir/small-u8.txt"
  count() {
    valgrind --tool=callgrind --callgrind-out-file="$dir/cg" "$@" 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
  }
  echo "$kind 8 MiB, instructions (millions):"
  printf "  %-26s %s\n" "to-text cp" "$(($(count "$tool" to-text -q "$dir/small.wp" -o "$dir/x.txt") / 1000000))"
  printf "  %-26s %s\n" "to-text utf-8" \
    "$(($(count "$tool" to-text -q --encoding utf-8 "$dir/small.wp" -o "$dir/x.txt") / 1000000))"
  printf "  %-26s %s\n" "to-doc (detects)" "$(($(count "$tool" to-doc -q "$dir/small-cp.txt" -o "$dir/x.wp") / 1000000))"
  printf "  %-26s %s\n" "to-doc --encoding cp" \
    "$(($(count "$tool" to-doc -q --encoding cp "$dir/small-cp.txt" -o "$dir/x.wp") / 1000000))"
  printf "  %-26s %s\n" "to-doc --encoding utf-8" \
    "$(($(count "$tool" to-doc -q --encoding utf-8 "$dir/small-u8.txt" -o "$dir/x.wp") / 1000000))"
fi
