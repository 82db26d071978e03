#!/usr/bin/env bash
# The fuzz targets (forward, backward, roundtrip and the checker of tagged
# text): built with clang (the fuzz preset), seeded from the test
# document builder and the shared corpus (used in place when it is there),
# then each run for a bounded time. Any finding (a sanitizer report, a leak,
# files left against the failure table, a built document that does not come
# back) fails the script, and the input that caused it is kept under
# build/fuzz/findings.
#
# ZAMWP_FUZZ_SECONDS sets the time per target (default 60);
# ZAMWP_FUZZ_JOBS the parallel jobs per target (default 1).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
seconds=${ZAMWP_FUZZ_SECONDS:-60}
jobs=${ZAMWP_FUZZ_JOBS:-1}
build=$root/build/fuzz

say() { echo "fuzz: $*"; }

bash scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 2)"

seeds=$build/seeds
rm -rf "$seeds"
"$build/fuzz/zamwp_fuzz_seeds" "$seeds"
shared=$root/../shared/corpus
extra=()
if [ -d "$shared" ]; then
  extra=("$shared")
else
  say "shared corpus absent: seeding from the document builder only"
fi

mkdir -p "$build/findings"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
passed=0
failed=0
for target in forward backward roundtrip check; do
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  # The checker reads tagged text: the backward run's seeds are its own.
  seedsOf=$target
  [ "$target" = check ] && seedsOf=backward
  dirs=("$corpus" "$seeds/$seedsOf")
  [ "$target" = forward ] && dirs+=("${extra[@]}")
  log=$build/$target-fuzz.log
  say "$target: ${seconds}s"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=20000 -print_final_stats=1
        -artifact_prefix="$build/findings/$target-")
  # Parallel jobs write their logs (fuzz-N.log) into the current folder.
  [ "$jobs" -gt 1 ] && args+=(-jobs="$jobs" -workers="$jobs")
  status=0
  (cd "$build" && rm -f fuzz-*.log && "$build/fuzz/${target}_fuzz" "${args[@]}" "${dirs[@]}") >"$log" 2>&1 || status=$?
  if [ "$jobs" -gt 1 ]; then
    cat "$build"/fuzz-*.log >>"$log" 2>/dev/null || true
    rm -f "$build"/fuzz-*.log
  fi
  runs=$(awk -F: '/^stat::number_of_executed_units:/ { n += $NF } END { print n + 0 }' "$log")
  if [ "$status" -ne 0 ] || grep -q -e 'ERROR: libFuzzer' -e 'ERROR: AddressSanitizer' -e 'runtime error:' \
      -e 'FINDING:' "$log"; then
    failed=$((failed + 1))
    say "$target: FAILED after ${runs:-?} executions; see $log and $build/findings"
    grep -m1 -A12 -e 'FINDING:' -e 'ERROR: ' -e 'runtime error:' "$log" >&2 || tail -20 "$log" >&2
  else
    passed=$((passed + 1))
    say "$target: ${runs:-?} executions, no finding"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
