#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: the unit and end-to-end
# tests under AddressSanitizer and UndefinedBehaviorSanitizer (with the saved
# fuzz inputs replayed), then each fuzz target for a bounded time. At its end
# (also after a failure) it prints how long each step took and the ten
# slowest tests. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
steps=()   # "seconds name" of each step that ended
current="" # the step that runs
started=$SECONDS

# step NAME COMMAND...: runs the command as one timed step.
step() {
  local name=$1 at=$SECONDS
  shift
  current=$name
  "$@"
  steps+=("$((SECONDS - at)) $name")
  current=""
}

# The ten slowest tests of the sanitizer build's runs (CTest's JUnit files).
slowest_tests() {
  local files=(build-asan/Testing/junit-*.xml)
  [ -e "${files[0]}" ] || return 0
  echo "test: the ten slowest tests (seconds):"
  sed -n 's/^[[:space:]]*<testcase name="\([^"]*\)".* time="\([0-9.]*\)".*/\2 \1/p' "${files[@]}" |
    sort -rn | awk 'NR <= 10 { printf "  %8.1f  %s\n", $1, $2 }'
}

summary() {
  local rc=$?
  echo
  echo "test: steps (seconds):"
  for s in "${steps[@]}"; do
    printf '  %6d  %s\n' "${s%% *}" "${s#* }"
  done
  printf '  %6d  all\n' "$((SECONDS - started))"
  # awk reads all of sort's output: a head that left early would end sort by
  # SIGPIPE, which under pipefail was taken for the run's exit code.
  slowest_tests || echo "test: the slowest tests could not be listed"
  [ "$rc" -eq 0 ] || echo "test: FAILED in step ${current:-?} (exit code $rc)"
  exit "$rc"
}
trap summary EXIT

step setup bash scripts/setup.sh

# The release binaries: the demo and some tests use them.
step "release build" bash scripts/build.sh

# The build that ships (FLTK and the C++ runtime linked in, the window a module
# loaded from memory) in a real window; exit code 77: the display tools are missing.
gui_release() {
  local gui=0
  bash tests/gui_test.sh upgrade build/bin . build/artifacts/gui_release || gui=$?
  [ "$gui" -eq 0 ] || [ "$gui" -eq 77 ] || return "$gui"
}
step "window test of the release build" gui_release

# The Windows build (mingw-w64) and its tests under Wine; exit code 77: the
# Windows tools cannot be had on this machine.
windows_tests() {
  local win=0
  bash scripts/test_windows.sh || win=$?
  [ "$win" -eq 0 ] || [ "$win" -eq 77 ] || return "$win"
}
step "Windows build and tests" windows_tests

# Tests under the sanitizers.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
asan_build() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DUPRAVLO_SANITIZE=ON >/dev/null
  cmake --build build-asan
}
step "sanitizer build" asan_build
rm -f build-asan/Testing/junit-*.xml
# Every test runs once and must pass. Only the tests that start a real display
# (label "display") get a second run after a failure: an X server under load can
# be slow to come up; a real fault fails both times.
step "tests" ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE display \
  --output-junit Testing/junit-tests.xml
step "window tests" ctest --test-dir build-asan --output-on-failure -L display \
  --repeat until-pass:2 --output-junit Testing/junit-display.xml

# Fuzz targets for a bounded time each (clang's libFuzzer), as many at a time
# as there are processors.
step "fuzzing" env FUZZ_JOBS="$jobs" bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
