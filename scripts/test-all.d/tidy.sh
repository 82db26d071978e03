#!/usr/bin/env bash
# Lint gate: clang-tidy over the core (src/) with .clang-tidy, on the
# compile commands of a release configuration without the profile-guided
# options (GCC's, which clang does not take). Configured only, not built.
set -euo pipefail
cd "$(dirname "$0")/../.."
db=build/tidy
cmake -S . -B "$db" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAMWP_PGO=OFF >/dev/null
mapfile -t files < <(git ls-files 'src/*.cpp')
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc 2>/dev/null || echo 2)" -n 4 clang-tidy -p "$db" --quiet \
    --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-sign-conversion
echo "tidy: ${#files[@]} files clean"
