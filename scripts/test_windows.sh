#!/usr/bin/env bash
# Builds the Windows parts (scripts/build_windows.sh) and runs their tests
# under Wine, in a Wine prefix made for the run; the end-to-end tests of
# upravlo.exe build their installer with the Linux mkupgrade (scripts/build.sh,
# run here when build/bin/mkupgrade is missing). Exit code 77 (skipped, with
# the reason): mingw-w64, Wine or Debian's sources cannot be had here.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/build_windows.sh
rc=$?
if [ "$rc" -eq 77 ]; then
  echo "test_windows: skipped: the Windows tools cannot be had on this machine"
  exit 77
fi
[ "$rc" -eq 0 ] || exit "$rc"
[ -x build/bin/mkupgrade ] || bash scripts/build.sh
ctest --test-dir build-win --output-on-failure
