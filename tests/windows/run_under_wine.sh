#!/usr/bin/env bash
# Runs a Windows program (a test program of the Windows build) under Wine, in
# a Wine prefix of its own made in a temporary folder and removed afterwards.
# Exit code: the program's; 77 when Wine is missing.
#
# Run as root, the program runs as an ordinary user (nobody): Wine keeps a
# file's read-only attribute as its Unix write bits, which root writes through
# (on Windows the attribute holds for everybody).
set -uo pipefail
exe=$1
shift
if ! command -v wine >/dev/null || ! command -v wineboot >/dev/null; then
  echo "run_under_wine: skipped: Wine is not installed (scripts/setup_windows.sh installs it)"
  exit 77
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/upravlo-wine.XXXXXX")
cp "$exe" "$tmp/"
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R 65534:65534 "$tmp"
  as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
# No prompts for Wine's .NET and HTML engines, which the tests do not use.
vars=(HOME="$tmp" WINEPREFIX="$tmp/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=")
wine_env() { "${as[@]}" env "${vars[@]}" "$@"; }
cleanup() {
  wine_env wineserver -k >/dev/null 2>&1
  wine_env wineserver -w >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
started=$(date +%s)
if ! wine_env wineboot -i >"$tmp/wineboot.log" 2>&1; then
  cat "$tmp/wineboot.log"
  echo "run_under_wine: wineboot failed"
  exit 1
fi
echo "run_under_wine: Wine prefix made in $(($(date +%s) - started)) s"
wine_env wine "$tmp/$(basename "$exe")" "$@" </dev/null
