#!/usr/bin/env bash
# upravlo.exe end to end under Wine: the Linux mkupgrade builds an installer
# for the sample product (examples/make_releases.sh) from upravlo.exe, and
# silent runs of it on installations in the Wine prefix's Z: drive:
#
#   upgrade-revert  a silent upgrade, then a revert: byte for byte the other
#                   release each time, no file of the run left behind
#   integrity       the self-check sum at offset 28 of the MZ header: one
#                   byte changed anywhere in the installer ends the run with
#                   exit code 5, nothing changed
#   in-use          a product file held open without sharing by another
#                   program: the run refuses with the file named in the log,
#                   and nothing changed
#   read-only       a product file with the read-only attribute
#   running         the product running (a process with a module RAVLOX, here
#                   its program RAVLOX.EXE): refused with exit code 4
#   two-runs        a second run while the first holds the installation: it
#                   refuses (exit code 10), the first runs to its end
#   crash           runs ended at a file operation half-way (the process
#                   ends there, as when its Wine process is killed), and one
#                   whose Wine process is killed: the next run finishes or
#                   undoes it and ends with release 5.01 installed
#   authenticode    an installer signed with minisign and then with
#                   Authenticode (osslsigncode, a test certificate): the
#                   installation names the publisher key (RAVLO.PUB), the
#                   installer's self-check and signature check pass and it
#                   upgrades; a changed byte in its store fails the self-check
#                   (exit code 5) and, with nochecksum, the signature check
#                   (exit code 9). Skipped without osslsigncode, openssl, minisign
#
#   installer_test.sh UPRAVLO_EXE HOLD_FILE_EXE MKUPGRADE SOURCE_DIR
#
# SCENARIOS (the words above) runs only some. Run as root, Wine runs as an
# ordinary user (nobody): Wine keeps the read-only attribute as the Unix write
# bits, which root writes through. Exit code 77 (skipped, with the reason):
# Wine or the Linux mkupgrade is missing. Every wait is bounded.
set -uo pipefail

exe=${1:?UPRAVLO_EXE}
hold=${2:?HOLD_FILE_EXE}
mkupgrade=${3:?MKUPGRADE}
src=${4:?SOURCE_DIR}
scenarios=${SCENARIOS:-upgrade-revert integrity in-use read-only running two-runs crash authenticode}

skip() {
  echo "SKIPPED: $*"
  exit 77
}
for tool in wine wineboot wineserver; do
  command -v $tool >/dev/null || skip "$tool is not installed (scripts/setup_windows.sh installs Wine)"
done
[ -x "$mkupgrade" ] || skip "the Linux mkupgrade $mkupgrade is missing (scripts/build.sh builds it)"

work=$(mktemp -d "${TMPDIR:-/tmp}/upravlo-wine-e2e.XXXXXX")
as=()
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || skip "setpriv is missing (util-linux)"
  as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
vars=(HOME="$work" WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=")
wine_env() { "${as[@]}" env "${vars[@]}" "$@"; }
pids=() # the Wine processes started in the background, ended at the end
cleanup() {
  local p
  for p in "${pids[@]}"; do
    kill -CONT "$p" 2>/dev/null
    kill -KILL "$p" 2>/dev/null
  done
  wine_env wineserver -k >/dev/null 2>&1
  wine_env wineserver -w >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "PASS: $*"; }
# give_away: the work folder to the user Wine runs as.
give_away() { [ ${#as[@]} -eq 0 ] || chown -R 65534:65534 "$work"; }
# winpath PATH: PATH on Wine's Z: drive.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# ---- The installer and the prefix
rel="$work/rel"
bash "$src/examples/make_releases.sh" "$rel" >/dev/null || {
  echo "FAIL: examples/make_releases.sh"
  exit 1
}
cp "$exe" "$work/upravlo.exe"
cp "$hold" "$work/hold_file.exe"
mkdir -p "$work/product"
cp "$hold" "$work/product/RAVLOX.EXE" # a stand-in for the running product
if ! "$mkupgrade" build --quiet --old "$rel/5.00" --new "$rel/5.01" --stub "$work/upravlo.exe" \
  -o "$work/up.exe"; then
  echo "FAIL: mkupgrade build --stub upravlo.exe"
  exit 1
fi
give_away
started=$(date +%s)
if ! wine_env wineboot -i >"$work/wineboot.log" 2>&1; then
  cat "$work/wineboot.log"
  echo "FAIL: wineboot"
  exit 1
fi
echo "Wine prefix made in $(($(date +%s) - started)) s"

# install RELEASE DIR: the release's program/ and data/ in DIR, RAVLO.INI
# naming DIR/data by its Windows path.
install() {
  rm -rf "$2"
  mkdir -p "$2"
  cp -a "$rel/$1/program" "$rel/$1/data" "$2/"
  sed -i "s|^Directory=.*|Directory=$(winpath "$2/data" | sed 's/\\/\\\\/g')|" "$2/program/RAVLO.INI"
  give_away
}
# Each release as an installation in $work/inst would look after a run.
install 5.00 "$work/expected-5.00"
install 5.01 "$work/expected-5.01"
sed -i "s|expected-5.01|inst|;s|expected-5.00|inst|" "$work/expected-5.00/program/RAVLO.INI" \
  "$work/expected-5.01/program/RAVLO.INI"

# same RELEASE: $work/inst holds that release byte for byte (the log, the
# lock file and the backups aside).
same() {
  diff -r -x UPGRADE.LOG -x UPGRADE.LCK -x '*.QVK' "$work/expected-$1" "$work/inst" >"$work/diff" 2>&1
}
# leftovers: the names of a run's own files left in the installation.
leftovers() {
  (cd "$work/inst" && find . \( -name 'UPTMP*' -o -name 'UPGRADE.JN*' -o -name '*.UPS' \
    -o -name '*.UPK' \) | sort | tr '\n' ' ')
}

# run NAME [ENV...]: a silent run started in the program directory; its exit
# code in $rc, its output in $work/NAME.out, its time in $secs.
run() {
  local name=$1
  shift
  local t0 t1
  t0=$(date +%s.%N)
  (cd "$work/inst/program" && "${as[@]}" env "${vars[@]}" "$@" \
    timeout 300 wine "$work/${installer:-up.exe}" /silent ${words:-} >"$work/$name.out" 2>&1)
  rc=$?
  t1=$(date +%s.%N)
  secs=$(printf "%.2f" "$(echo "$t1 - $t0" | bc)")
}
show() { sed 's/^/    /' "$work/$1.out"; }

# run_to RELEASE NAME WHAT: a silent run (NAME) that must end with exit code 0
# and RELEASE installed byte for byte, nothing of the run left behind.
run_to() {
  run "$2"
  if [ $rc -eq 0 ] && same "$1" && [ -z "$(leftovers)" ]; then
    pass "$3 (${secs} s)"
  else
    fail "$2: exit code $rc, leftovers: $(leftovers)"
    show "$2"
    cat "$work/diff"
  fi
}

scenario_upgrade_revert() {
  install 5.00 "$work/inst"
  run_to 5.01 upgrade "a silent upgrade under Wine gives release 5.01 byte for byte"
  run_to 5.00 revert "the same installer reverts to release 5.00 byte for byte"
}

scenario_integrity() {
  local size offset
  size=$(stat -c %s "$work/up.exe")
  # In the MZ header, in the program's code, in the payload store at the end.
  for offset in 2 $((size / 3)) $((size - 100)); do
    cp "$work/up.exe" "$work/changed.exe"
    printf '%02x' $((0x$(xxd -s "$offset" -l 1 -p "$work/changed.exe") ^ 0x01)) | xxd -r -p |
      dd of="$work/changed.exe" bs=1 seek="$offset" conv=notrunc status=none
    give_away
    install 5.00 "$work/inst"
    installer=changed.exe run integrity
    if [ $rc -eq 5 ] && same 5.00; then
      pass "one byte changed at offset $offset of $size: the self-check refuses (exit code 5)"
    else
      fail "byte changed at offset $offset: exit code $rc"
      show integrity
    fi
  done
}

# hold FILE [PROGRAM]: another Wine process (PROGRAM, by default
# hold_file.exe) holds FILE open without sharing; its pid in $holder.
hold() {
  rm -f "$work/ready" "$work/release"
  wine_env wine "${2:-$work/hold_file.exe}" "$(winpath "$1")" "$(winpath "$work/ready")" \
    "$(winpath "$work/release")" >/dev/null 2>&1 &
  holder=$!
  pids+=("$holder")
  local i
  for ((i = 0; i < 600; i++)); do
    [ -e "$work/ready" ] && return 0
    kill -0 "$holder" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}
# release_hold: the helper lets the file go and ends.
release_hold() {
  "${as[@]}" touch "$work/release"
  local i
  for ((i = 0; i < 300; i++)); do
    kill -0 "$holder" 2>/dev/null || break
    sleep 0.1
  done
  wait "$holder" 2>/dev/null
}

scenario_in_use() {
  local file
  # Patched files (read for their verification), in the program and in the
  # data directory, and a removed one (moved to its backup by the pipeline).
  for file in program/RAVLOX.DLL program/OLDTOOL.EXE data/templates/INVOICE.TPL; do
    install 5.00 "$work/inst"
    if ! hold "$work/inst/$file"; then
      fail "in use: the helper could not hold $file"
      release_hold
      continue
    fi
    run "in-use"
    release_hold
    local name=${file##*/}
    if [ $rc -ne 0 ] && same 5.00 && [ -z "$(leftovers)" ] &&
      grep -q "$name" "$work/inst/program/UPGRADE.LOG"; then
      pass "$file held without sharing: refused with exit code $rc, the log names it, nothing changed"
    else
      fail "$file held without sharing: exit code $rc, leftovers: $(leftovers)"
      show in-use
      cat "$work/diff"
    fi
    grep -n "$name" "$work/inst/program/UPGRADE.LOG" | head -5 | sed 's/^/    log: /'
    # Once the file is free, the same installer upgrades.
    run "after-in-use"
    if [ $rc -eq 0 ] && same 5.01; then
      pass "once $file is free again, the upgrade runs"
    else
      fail "after $file was freed: exit code $rc"
      show after-in-use
    fi
  done
}

# A read-only file is one the user may not write, as on Linux: a patched one
# (opened for update) is refused before anything changes; a removed one is
# moved to its backup all the same, as a file is renamed on Linux whatever
# its own mode.
scenario_read_only() {
  local file
  for file in program/RAVLOX.DLL data/templates/INVOICE.TPL; do
    install 5.00 "$work/inst"
    chmod a-w "$work/inst/$file" # Wine's read-only attribute
    run "read-only"
    if [ $rc -eq 6 ] && same 5.00 && [ -z "$(leftovers)" ] &&
      grep -q "${file##*/} is missing or in use.*may not write it" "$work/read-only.out"; then
      pass "read-only $file: refused with exit code 6 and the cause, nothing changed"
    else
      fail "read-only $file: exit code $rc, leftovers: $(leftovers)"
      show read-only
      cat "$work/diff"
    fi
  done
  install 5.00 "$work/inst"
  chmod a-w "$work/inst/program/OLDTOOL.EXE"
  run_to 5.01 read-only-removed "a read-only file that the upgrade removes goes to its backup"
}

scenario_running() {
  install 5.00 "$work/inst"
  echo scratch >"$work/product/scratch"
  give_away
  if ! hold "$work/product/scratch" "$work/product/RAVLOX.EXE"; then
    fail "running: RAVLOX.EXE could not be started"
    release_hold
    return
  fi
  run running
  release_hold
  if [ $rc -eq 4 ] && same 5.00; then
    pass "while a process with the module RAVLOX runs, the silent run ends with exit code 4"
  else
    fail "running: exit code $rc"
    show running
  fi
  run_to 5.01 after-running "once it has ended, the upgrade runs"
}

# start NAME: a silent run in the background; its Wine process (the
# installer itself) in $pid.
start() {
  (cd "$work/inst/program" && exec "${as[@]}" env "${vars[@]}" wine "$work/up.exe" \
    /silent >"$work/$1.out" 2>&1) &
  pid=$!
  pids+=("$pid")
}
# finish: waits for the run $pid (300 s at most, then it is killed); its exit
# code in $rcStarted.
finish() {
  local t0=$SECONDS
  while kill -0 "$pid" 2>/dev/null && [ $((SECONDS - t0)) -lt 300 ]; do
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  { wait "$pid"; } 2>/dev/null
  rcStarted=$?
}
# until_locked: waits (10 s at most) until the run $pid holds the
# installation: UPGRADE.LCK names its log. False when it ended first.
until_locked() {
  local t0=$SECONDS
  while [ $((SECONDS - t0)) -lt 10 ]; do
    [ -s "$work/inst/program/UPGRADE.LCK" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.01
  done
  return 1
}

scenario_two_runs() {
  local tries
  for ((tries = 1; tries <= 3; tries++)); do
    install 5.00 "$work/inst"
    rm -f "$work/inst/program/UPGRADE.LCK"
    start first
    # The first run is held still while it holds the installation.
    if ! until_locked || ! kill -STOP "$pid" 2>/dev/null ||
      [ ! -s "$work/inst/program/UPGRADE.LCK" ]; then
      kill -CONT "$pid" 2>/dev/null
      finish
      continue # it ran to its end before it could be held
    fi
    run second
    kill -CONT "$pid"
    finish
    local rcFirst=$rcStarted
    if [ $rc -eq 10 ] && grep -q "Another installer is already running" "$work/second.out"; then
      pass "a second run while the first holds the installation refuses with exit code 10"
    else
      fail "second run: exit code $rc"
      show second
    fi
    if [ $rcFirst -eq 0 ] && same 5.01 && [ -z "$(leftovers)" ]; then
      pass "the first run then runs to its end: release 5.01"
    else
      fail "first run: exit code $rcFirst, leftovers: $(leftovers)"
      show first
      cat "$work/diff"
    fi
    return
  done
  fail "two runs: the first run always ended before it could be held"
}

# kill_at N NAME: a run on release 5.00 that ends itself at its Nth file
# operation (the crash point, UPRAVLO_FS_KILL_AT): the process ends at once,
# exit code 137. A run that Wine did not start is made again, at most twice:
# one that wrote nothing at all (the installer writes its first status line
# before its first file operation, and a line on every way out of a silent
# run), did not end at the crash point, and left release 5.00 as it was.
# Wine's own start-up ends such a run with an exit code of its own (1 when
# its wineserver could not be started, for one).
kill_at() {
  local try
  for try in 1 2 3; do
    run "$2" UPRAVLO_FS_KILL_AT="$1"
    if [ $rc -eq 137 ] || [ -s "$work/$2.out" ] || ! same 5.00 || [ -n "$(leftovers)" ]; then
      return
    fi
    echo "note: Wine did not start the installer (exit code $rc, no output), run $try at $1"
  done
}

# counted N: a run on release 5.00 with the crash point at N, which either
# ended there (exit code 137) or was a whole upgrade; any other end fails.
counted() {
  install 5.00 "$work/inst"
  kill_at "$1" count
  [ $rc -eq 137 ] && return
  [ $rc -eq 0 ] && same 5.01 && [ -z "$(leftovers)" ] && return
  fail "crash: a run with the crash point at file operation $1 ended with exit code $rc"
  show count
  return 1
}

# The next run after a run that ended half-way finishes or undoes it, and
# (undone) goes on with the upgrade: release 5.01 either way.
scenario_crash() {
  # The file operations of a whole upgrade: the least N at which a run
  # is not ended; such a run is a whole upgrade (exit code 0, release 5.01).
  local lo=1 hi=1
  while :; do
    counted $hi || return
    [ $rc -eq 137 ] || break
    lo=$hi
    hi=$((hi * 2))
    [ $hi -le 65536 ] || {
      fail "crash: no end to the upgrade's file operations"
      return
    }
  done
  while [ $((hi - lo)) -gt 1 ]; do
    local mid=$(((lo + hi) / 2))
    counted $mid || return
    if [ $rc -eq 137 ]; then lo=$mid; else hi=$mid; fi
  done
  echo "an upgrade takes $lo file operations"
  local n
  for n in $((lo / 5)) $((lo * 2 / 5)) $((lo * 3 / 5)) $((lo * 4 / 5)) $((lo - 3)); do
    install 5.00 "$work/inst"
    kill_at $n crashed
    if [ $rc -ne 137 ]; then
      fail "crash at file operation $n: the run was not ended (exit code $rc)"
      show crashed
      continue
    fi
    run_to 5.01 after-crash "a run ended at file operation $n of $lo: the next run ends with release 5.01"
  done
  # Its Wine process killed from outside, once the run holds the installation.
  install 5.00 "$work/inst"
  rm -f "$work"/prefix/drive_c/users/*/Temp/UPGRADE.LOG* # the logs of the runs above
  start killed
  if until_locked; then
    kill -KILL "$pid"
    finish
    # Wine frees a killed process's handles (its log's lock among them) only
    # once its wineserver has seen the death; a machine after a killed run is
    # one where that has happened.
    wine_env wineserver -w >/dev/null 2>&1
    run_to 5.01 after-kill "a run whose Wine process was killed: the next run ends with release 5.01"
    # Its log, left in TEMP, is taken into UPGRADE.LOG by the next run.
    local left
    left=$(find "$work/prefix/drive_c/users" -path '*/Temp/UPGRADE.LOG*' 2>/dev/null | wc -l)
    if grep -q "The run above ended without finishing" "$work/inst/program/UPGRADE.LOG" &&
      [ "$left" -eq 0 ]; then
      pass "the killed run's log was added to UPGRADE.LOG and left TEMP"
    else
      fail "the killed run's log: not in UPGRADE.LOG, or $left logs left in TEMP"
    fi
  else
    finish
    fail "the run to be killed ended before it held the installation"
  fi
}

# change_byte FILE OFFSET: the byte at OFFSET of FILE with its lowest bit flipped.
change_byte() {
  printf '%02x' $((0x$(xxd -s "$2" -l 1 -p "$1") ^ 0x01)) | xxd -r -p |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

scenario_authenticode() {
  local tool
  for tool in osslsigncode openssl minisign; do
    command -v $tool >/dev/null || {
      echo "SKIPPED: authenticode: $tool is not installed (scripts/setup.sh installs it)"
      return
    }
  done
  local keys="$work/keys"
  mkdir -p "$keys"
  if ! (cd "$keys" && PW=test-password openssl req -x509 -newkey rsa:2048 -keyout cert.key \
    -out cert.pem -days 2 -subj "/CN=Ravlo Test Publisher" -passout env:PW &&
    printf 'test-password\n' >cert.pass && minisign -G -W -p ravlo.pub -s ravlo.key) \
    >"$work/keys.log" 2>&1; then
    fail "authenticode: test keys"
    cat "$work/keys.log"
    return
  fi
  if ! "$mkupgrade" build --quiet --old "$rel/5.00" --new "$rel/5.01" --stub "$work/upravlo.exe" \
    -o "$work/signed.exe" --sign "$keys/ravlo.key" --authenticode-cert "$keys/cert.pem" \
    --authenticode-key "$keys/cert.key" --authenticode-password-file "$keys/cert.pass"; then
    fail "authenticode: mkupgrade build with --authenticode-cert"
    return
  fi
  if osslsigncode verify -CAfile "$keys/cert.pem" -in "$work/signed.exe" >"$work/verify.out" 2>&1
  then
    pass "osslsigncode verify accepts the signed installer"
  else
    fail "osslsigncode verify"
    show verify
  fi
  # The installation (and what it should look like afterwards) names the key.
  local d
  for d in expected-5.00 expected-5.01; do cp "$keys/ravlo.pub" "$work/$d/program/RAVLO.PUB"; done
  install 5.00 "$work/inst"
  cp "$keys/ravlo.pub" "$work/inst/program/RAVLO.PUB"
  give_away
  installer=signed.exe run_to 5.01 signed \
    "the signed installer's self-check and signature check pass under Wine, and it upgrades"
  grep -q "Installer signature verified" "$work/inst/program/UPGRADE.LOG" ||
    fail "the log does not say that the signature was verified"
  # One byte of the payload store changed.
  local size
  size=$(stat -c %s "$work/signed.exe")
  cp "$work/signed.exe" "$work/changed.exe"
  change_byte "$work/changed.exe" $((size - 3000))
  give_away
  install 5.00 "$work/inst"
  cp "$keys/ravlo.pub" "$work/inst/program/RAVLO.PUB"
  give_away
  installer=changed.exe run signed-changed
  if [ $rc -eq 5 ] && same 5.00; then
    pass "one byte of the signed installer's store changed: the self-check refuses (exit code 5)"
  else
    fail "signed, a store byte changed: exit code $rc"
    show signed-changed
  fi
  words=nochecksum installer=changed.exe run signed-changed-nochecksum
  if [ $rc -eq 9 ] && same 5.00; then
    pass "the same with nochecksum: the signature check refuses (exit code 9)"
  else
    fail "signed, a store byte changed, nochecksum: exit code $rc"
    show signed-changed-nochecksum
  fi
  for d in expected-5.00 expected-5.01; do rm -f "$work/$d/program/RAVLO.PUB"; done
}

for s in $scenarios; do
  echo "== $s"
  "scenario_${s//-/_}"
done

if [ $failures -ne 0 ]; then
  echo "installer_test: $failures failed"
  exit 1
fi
echo "installer_test: all passed"
