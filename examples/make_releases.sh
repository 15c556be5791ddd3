#!/usr/bin/env bash
# Makes the two releases of the sample product Ravlo in OUT (default: a new
# scratch folder, printed at the end):
#
#   OUT/5.00/program  RAVLO.EXE (the reference file), RAVLOX.DLL, RAVLO.INI, ...
#   OUT/5.00/data     templates/, samples/, fonts/ ...
#   OUT/5.01/...      the same product one release later
#
# Between the releases files change (RAVLO.EXE gets code inserted, changed and
# moved, as a rebuilt program does), are added and are removed, in the program
# directory and in subfolders of the data directory. RAVLO.INI and a few other
# files stay identical, so the installer leaves them alone: RAVLO.INI names the
# data directory of the installation it lies in, and an installation's copy
# differs from the release's. The files are generated deterministically and
# carry fixed modification times, so the same installer comes out every time.
set -euo pipefail

out=${1:-$(mktemp -d "${TMPDIR:-/tmp}/ravlo-releases.XXXXXX")}
old="$out/5.00"
new="$out/5.01"
rm -rf "$old" "$new"
mkdir -p "$old/program" "$old/data" "$new/program" "$new/data"

# gen SEED SIZE [FROM]: bytes FROM (default 0) to SIZE - 1 of a stream of
# pseudo-random "code" from a fixed seed.
gen() {
  perl -e '
    my ($seed, $n, $from) = @ARGV; my $x = $seed; my $s = "";
    for (1 .. $n) { $x = ($x * 1103515245 + 12345) % 2147483648; $s .= chr(($x >> 16) & 0xff); }
    binmode STDOUT; print substr($s, $from);' "$1" "$2" "${3:-0}"
}

# text PREFIX LINES: a text file of numbered lines.
text() {
  local i
  for ((i = 1; i <= $2; i++)); do
    printf '%s line %04d: the quick brown fox jumps over the lazy dog.\n' "$1" "$i"
  done
}

# RAVLO.EXE: a header, code sections and a string table. The new release
# changes bytes in one section, inserts code into another, drops a third
# and grows its string table.
{ printf 'MZ-RAVLO 5.00\0'; gen 1 65536; gen 2 49152; gen 3 32768; text "string" 200; } \
  >"$old/program/RAVLO.EXE"
{
  printf 'MZ-RAVLO 5.01\0'
  gen 1 30000; gen 11 512; gen 1 65536 30512
  gen 2 20000; gen 12 3000; gen 2 49152 20000
  text "string" 180; text "new string" 60
} >"$new/program/RAVLO.EXE"

{ printf 'RAVLOX core 5.00\0'; gen 4 40000; } >"$old/program/RAVLOX.DLL"
{ printf 'RAVLOX core 5.01\0'; gen 4 20000; gen 14 700; gen 4 40000 20700; } \
  >"$new/program/RAVLOX.DLL"

ini=$'[Ravlo]\nDirectory=/opt/merin/velmor/data\nLanguage=EN\n\n[Velmor]\nWindow=maximized\n'
printf '%s' "$ini" >"$old/program/RAVLO.INI"
printf '%s' "$ini" >"$new/program/RAVLO.INI"

text "Ravlo readme" 40 >"$old/program/README.TXT"
cp "$old/program/README.TXT" "$new/program/README.TXT"
text "Ravlo help 5.00" 300 >"$old/program/HELP.TXT"
{ text "Ravlo help 5.00" 120; text "What is new in 5.01" 30; text "Ravlo help 5.00" 300 | tail -n +121; } \
  >"$new/program/HELP.TXT"
gen 5 12000 >"$old/program/OLDTOOL.EXE" # dropped in 5.01
gen 6 15000 >"$new/program/NEWTOOL.EXE" # new in 5.01

mkdir -p "$old/data/templates/letters" "$old/data/samples" "$old/data/fonts"
mkdir -p "$new/data/templates/letters" "$new/data/samples" "$new/data/fonts"
text "Letter template" 50 >"$old/data/templates/letters/LETTER.TPL"
{ text "Letter template" 50; text "Letter footer 5.01" 5; } >"$new/data/templates/letters/LETTER.TPL"
text "Invoice template" 80 >"$old/data/templates/INVOICE.TPL"
text "Invoice template" 80 | sed 's/lazy/sleepy/' >"$new/data/templates/INVOICE.TPL"
text "Memo template" 30 >"$new/data/templates/MEMO.TPL" # new in 5.01
{ printf 'RVL1'; gen 7 100000; } >"$old/data/samples/DEMO.RVL"
{ printf 'RVL2'; gen 7 50000; gen 17 4096; gen 7 100000 50000; } \
  >"$new/data/samples/DEMO.RVL"
{ printf 'RVL1'; gen 8 9000; } >"$old/data/samples/OLD.RVL" # dropped in 5.01
gen 9 30000 >"$old/data/fonts/RAVLO.FNT"
cp "$old/data/fonts/RAVLO.FNT" "$new/data/fonts/RAVLO.FNT"
: >"$old/data/samples/EMPTY.RVL" # empty in 5.00, filled in 5.01
text "Sample" 10 >"$new/data/samples/EMPTY.RVL"

find "$old" -exec touch -h -d '2000-12-01 10:00:00 UTC' {} +
find "$new" -exec touch -h -d '2000-12-22 12:03:05 UTC' {} +
echo "$out"
