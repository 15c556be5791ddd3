#!/usr/bin/env bash
# Builds the benchmarks in Release and compares the DCL codec with zlib on a
# large executable and a text corpus from the system, in one run.
# usage: bench/dcl.sh [--runs N] [FILE...]
#   default files: /usr/bin/cmake (or the largest file in /usr/bin) and the
#   licence texts of /usr/share/common-licenses plus the copyright files of
#   /usr/share/doc, concatenated.
# BUILD_DIR chooses the build directory (default build-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}

runs=()
if [ "${1:-}" = "--runs" ]; then
  runs=(--runs "$2")
  shift 2
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPRAVLO_SANITIZE=OFF \
  -DUPRAVLO_FLTK=OFF -DUPRAVLO_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_dcl >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  exe=/usr/bin/cmake
  [ -f "$exe" ] || exe=$(find /usr/bin -maxdepth 1 -type f -printf '%s %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-)
  text="$tmp/text-corpus"
  find /usr/share/common-licenses /usr/share/doc -type f \( -path '*/common-licenses/*' -o -name copyright \) \
    -print0 2>/dev/null | sort -z | xargs -0 cat >"$text" 2>/dev/null || true
  files=("$exe" "$text")
fi
"$build/bin/bench_dcl" "${runs[@]}" "${files[@]}"
