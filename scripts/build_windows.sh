#!/usr/bin/env bash
# Cross-builds the Windows parts into build-win with mingw-w64, after setting
# up the machine for it (scripts/setup_windows.sh): the installer
# (build-win/bin/upravlo.exe) and the test programs (build-win/bin/
# upravlo_windows_tests.exe, ...). Exit code 77: the tools cannot be had here.
set -euo pipefail
cd "$(dirname "$0")/.."
deps=$(bash scripts/setup_windows.sh | tail -n 1)
cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DUPRAVLO_MINGW_DEPS="$deps" >/dev/null
cmake --build build-win -j "${UPRAVLO_JOBS:-2}"
