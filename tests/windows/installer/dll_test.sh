#!/usr/bin/env bash
# upravlo.exe needs only DLLs that every Windows 10 and 11 has (the list in
# README), and is a program of the window subsystem: the DLLs it imports, as
# x86_64-w64-mingw32-objdump -p lists them, each in the list below.
#
#   dll_test.sh UPRAVLO_EXE
#
# Exit code 77 (skipped): objdump for mingw-w64 is not installed.
set -euo pipefail
exe=${1:?UPRAVLO_EXE}
objdump=x86_64-w64-mingw32-objdump
if ! command -v $objdump >/dev/null; then
  echo "SKIPPED: $objdump is not installed (scripts/setup_windows.sh installs mingw-w64)"
  exit 77
fi

# Part of every Windows (System32), compared without regard to case.
allowed="kernel32.dll user32.dll gdi32.dll advapi32.dll comctl32.dll msvcrt.dll"

headers=$($objdump -p "$exe")
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
echo "upravlo.exe imports: $(echo $dlls)"
[ -n "$dlls" ] || { echo "FAIL: objdump lists no DLL at all"; exit 1; }
rc=0
for dll in $dlls; do
  if ! grep -qw -- "$dll" <<<"$allowed"; then
    echo "FAIL: $dll is not a DLL that every Windows has"
    rc=1
  fi
done
if ! grep -q 'Subsystem.*(Windows GUI)' <<<"$headers"; then
  echo "FAIL: not a program of the window subsystem: $(grep Subsystem <<<"$headers")"
  rc=1
fi
[ $rc -eq 0 ] && echo "PASS: only Windows' own DLLs, window subsystem"
exit $rc
