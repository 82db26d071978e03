#!/usr/bin/env bash
# Lint gate: clang-tidy over the core (src/) with .clang-tidy, on the
# release build's compile commands.
set -euo pipefail
cd "$(dirname "$0")/../.."
db=build/release
[ -f "$db/compile_commands.json" ] || { cmake --preset release >/dev/null; }
mapfile -t files < <(git ls-files 'src/*.cpp')
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc 2>/dev/null || echo 2)" -n 4 clang-tidy -p "$db" --quiet \
    --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-sign-conversion
echo "tidy: ${#files[@]} files clean"
