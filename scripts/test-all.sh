#!/usr/bin/env bash
# Builds and runs every test: the release suite, then the same suite under
# the address and undefined-behaviour sanitizers, and under the thread
# sanitizer (the core's thread test and the tool's second thread among it),
# then the further checks that the project has (fuzzing, Windows), each of
# which says when it skips.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

for preset in release asan tsan; do
  start=$SECONDS
  echo "== $preset: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: test"
  ctest --preset "$preset" -j "$jobs"
  echo "== $preset: $((SECONDS - start)) s"
done

for extra in scripts/test-all.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $(basename "$extra" .sh)"
  bash "$extra"
done
