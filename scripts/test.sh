#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: the unit and end-to-end
# tests under AddressSanitizer and UndefinedBehaviorSanitizer (with the saved
# fuzz inputs replayed), then each fuzz target for a bounded time.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)

# The release binaries: the demo and some tests use them.
bash scripts/build.sh

# The build that ships (FLTK and the C++ runtime linked in, the window a module
# loaded from memory) in a real window; exit code 77: the display tools are missing.
gui=0
bash tests/gui_test.sh upgrade build/bin . build/artifacts/gui_release || gui=$?
[ "$gui" -eq 0 ] || [ "$gui" -eq 77 ] || exit "$gui"

# The Windows build (mingw-w64) and its tests under Wine; exit code 77: the
# Windows tools cannot be had on this machine.
win=0
bash scripts/test_windows.sh || win=$?
[ "$win" -eq 0 ] || [ "$win" -eq 77 ] || exit "$win"

# Tests under the sanitizers.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DUPRAVLO_SANITIZE=ON >/dev/null
cmake --build build-asan
# Every test runs once and must pass. Only the tests that start a real display
# (label "display") get a second run after a failure: an X server under load can
# be slow to come up; a real fault fails both times.
ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE display
ctest --test-dir build-asan --output-on-failure -L display --repeat until-pass:2

# Fuzz targets for a bounded time each (clang's libFuzzer).
bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
