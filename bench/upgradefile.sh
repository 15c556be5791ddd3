#!/usr/bin/env bash
# Builds the benchmarks without sanitizers and compares UpgradeFile on a large
# file (default 50 MiB, 3000 records) with `cp` of the same file, in one run.
# usage: bench/upgradefile.sh [--size MB] [--records N] [--runs N] [--dir DIR]
# BUILD_DIR chooses the build directory (default build-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPRAVLO_SANITIZE=OFF \
  -DUPRAVLO_FLTK=OFF -DUPRAVLO_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_upgradefile >/dev/null
"$build/bin/bench_upgradefile" "$@"
