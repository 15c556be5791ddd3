#!/usr/bin/env bash
# The installer in a real window, on a display of its own (Xvfb), driven from
# the keyboard with xdotool the way a person would, with a screenshot of every
# page for a person to look at afterwards.
#
#   gui_test.sh upgrade BIN_DIR SOURCE_DIR ARTIFACT_DIR
#     the sample product (examples/make_releases.sh, plus one large new file so
#     that the progress page stays up for a moment) in release 5.00, its
#     installer built with mkupgrade; the integrity dialog, Alt+N on the
#     welcome page, Enter on the identification page, the progress page (the
#     installer is held for the screenshot while its large file is half
#     written), Alt+C on the final page; then the installation must be release
#     5.01 and the log must tell the whole story.
#   gui_test.sh close-during-upgrade BIN_DIR SOURCE_DIR ARTIFACT_DIR
#     as upgrade, but Alt+C is pressed while the large file is written: the
#     upgrade runs to its end, then the wizard ends without its final page.
#   gui_test.sh refused BIN_DIR SOURCE_DIR ARTIFACT_DIR
#     a directory that does not exist typed into the program directory field:
#     Next shows the error box, Enter dismisses it, the field is corrected by
#     typing and Next identifies the release; Close leaves the installation as
#     it was.
#   gui_test.sh no-display BIN_DIR SOURCE_DIR ARTIFACT_DIR
#     without a display (DISPLAY unset, or naming one that does not open) and
#     without the word silent, the installer says so in one line on stderr
#     and ends at once, with exit code 3.
#
# BIN_DIR holds upravlo and mkupgrade. Screenshots go to ARTIFACT_DIR. Exits
# 77 (skipped) when Xvfb, xdotool, ImageMagick's import or perl is missing.
# Every wait is bounded; the installer and Xvfb are ended whatever happens.
set -euo pipefail

scenario=${1:?scenario: upgrade or refused}
bin=$(cd "${2:?BIN_DIR}" && pwd)
src=$(cd "${3:?SOURCE_DIR}" && pwd)
art=${4:?ARTIFACT_DIR}

if [ "$scenario" = no-display ]; then
  mkdir -p "$art"
  for display in "" ":9999"; do
    rc=0
    err=$(cd "$art" && env -u DISPLAY ${display:+DISPLAY=$display} TEMP="$art" "$bin/upravlo" 2>&1 >/dev/null) || rc=$?
    [ "$rc" -eq 3 ] || { echo "FAILED: DISPLAY='$display': exit code $rc, not 3" >&2; exit 1; }
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && [[ "$err" == *display*silent* ]] ||
      { echo "FAILED: DISPLAY='$display': stderr was: $err" >&2; exit 1; }
    [ ! -e "$art/UPGRADE.LOG" ] || { echo "FAILED: a log was started" >&2; exit 1; }
  done
  echo "gui_test no-display: passed"
  exit 0
fi

for tool in Xvfb xdotool import perl; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (scripts/setup.sh installs xvfb, xdotool and imagemagick)"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/upravlo-gui.XXXXXX")
xvfb_pid=""
installer_pid=""
cleanup() {
  [ -n "$installer_pid" ] && kill -CONT "$installer_pid" 2>/dev/null && kill "$installer_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "FAILED: line $LINENO: $BASH_COMMAND" >&2' ERR

# shot NAME: a screenshot of the whole screen into ARTIFACT_DIR.
shots=0
shot() {
  shots=$((shots + 1))
  local file
  file=$(printf '%s/%02d-%s.png' "$art" "$shots" "$1")
  import -window root "$file" && echo "screenshot $file"
}

fail() {
  echo "FAILED: $*" >&2
  shot "failure" || true
  [ -f "$work/installer.err" ] && sed 's/^/installer: /' "$work/installer.err" >&2
  [ -f "${TEMP:-}/UPGRADE.LOG" ] && sed 's/^/log: /' "$TEMP/UPGRADE.LOG" >&2
  [ -n "$xvfb_pid" ] && ! kill -0 "$xvfb_pid" 2>/dev/null && echo "Xvfb has ended" >&2
  [ -s "$work/xvfb.log" ] && sed 's/^/Xvfb: /' "$work/xvfb.log" >&2
  exit 1
}

# ---- A display of our own (tests/display.sh).
rm -rf "$art"
mkdir -p "$art"
# shellcheck source=display.sh
source "$(dirname "$0")/display.sh"
start_display "$work" || fail "Xvfb did not start, or its display takes no connection"
echo "display $DISPLAY"

# window REGEX: the visible window whose title matches, waiting up to 120 s
# (a loaded machine and a sanitizer build are slow); nothing when none came.
window() {
  timeout 120 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1 || true
}

# titles: the titles of the installer's windows on screen, each in brackets.
titles() {
  local w seen=""
  for w in $(xdotool search --onlyvisible --classname upravlo 2>/dev/null); do
    seen="$seen[$(xdotool getwindowname "$w" 2>/dev/null)]"
  done
  echo "$seen"
}

# keys WINDOW KEY...: the window gets the keyboard (there is no window manager
# to hand it over), then the keys.
keys() {
  local w=$1
  shift
  timeout 30 xdotool windowfocus --sync "$w" || fail "window $w did not take the keyboard"
  xdotool key --delay 50 "$@"
}

# wait_log TEXT: waits up to 180 s for a line of the running installer's log.
wait_log() {
  for _ in $(seq 1 1800); do
    grep -qF -- "$1" "$TEMP/UPGRADE.LOG" 2>/dev/null && return 0
    kill -0 "$installer_pid" 2>/dev/null || fail "the installer ended while waiting for \"$1\""
    sleep 0.1
  done
  fail "no \"$1\" in the log"
}

# wait_gone WINDOW: waits up to 10 s until the window is no longer shown.
wait_gone() {
  for _ in $(seq 1 100); do
    xwininfo -id "$1" 2>/dev/null | grep -q IsViewable || return 0
    sleep 0.1
  done
  fail "window $1 is still shown"
}

# ---- The sample product, its installer, an installation of release 5.00.
releases="$work/releases"
bash "$src/examples/make_releases.sh" "$releases" >/dev/null
if [ "$scenario" != refused ]; then
  # A large new file: its temp file is written long enough to be caught.
  head -c 24M /dev/urandom >"$releases/5.01/data/samples/LARGE.RVL"
  touch -d '2000-12-22 12:03:05 UTC' "$releases/5.01/data/samples/LARGE.RVL"
fi
installer="$work/upravlo-5.00-to-5.01"
"$bin/mkupgrade" build --old "$releases/5.00" --new "$releases/5.01" --stub "$bin/upravlo" \
  -o "$installer" --quiet >"$work/mkupgrade.log" 2>&1 || { cat "$work/mkupgrade.log" >&2; fail "mkupgrade"; }

# install_release RELEASE DIR: the release's program/ and data/ copied into DIR
# with RAVLO.INI pointing at the installation's data directory, as the
# product's own setup does (the expected trees point at it too).
install="$work/install"
install_release() {
  rm -rf "$2"
  mkdir -p "$2"
  cp -a "$1/program" "$1/data" "$2/"
  sed -i "s|^Directory=.*|Directory=$install/data|" "$2/program/RAVLO.INI"
}
install_release "$releases/5.00" "$install"
install_release "$releases/5.00" "$work/expected-5.00"
install_release "$releases/5.01" "$work/expected-5.01"
export TEMP="$work/temp"
mkdir -p "$TEMP"

# start_installer ARGS...: the installer started in the program directory.
start_installer() {
  (cd "$install/program" && exec "$installer" "$@") >"$work/installer.out" 2>"$work/installer.err" &
  installer_pid=$!
}

# end_installer: waits up to 120 s for the installer to end; it must exit with 0.
end_installer() {
  await_exit "$installer_pid" 120 "the installer"
  installer_pid=""
}

title='^Incremental Installer 5\.00 -> 5\.01$'
box_title='^Incremental Installer$'

case "$scenario" in
upgrade | close-during-upgrade)
  start_installer
  # The integrity dialog (the one without a title) is up while the installer
  # sums its own file: held for a screenshot if it is caught.
  for _ in $(seq 1 500); do
    seen=$(titles)
    if [ "$seen" = "[]" ]; then
      kill -STOP "$installer_pid"
      # Let it go on a little at a time until the dialog is drawn.
      for _ in $(seq 1 20); do
        sleep 0.2
        [ "$(titles)" = "[]" ] || break
        if [ "$(import -window root -format '%[fx:mean>0.01]' info: 2>/dev/null)" = 1 ]; then
          shot "integrity-check"
          break
        fi
        kill -CONT "$installer_pid"
        sleep 0.02
        kill -STOP "$installer_pid"
      done
      kill -CONT "$installer_pid"
      break
    fi
    [ -n "$seen" ] && break
    sleep 0.02
  done
  wiz=$(window "$title")
  [ -n "$wiz" ] || fail "no wizard window"
  sleep 0.3
  shot "welcome"

  keys "$wiz" alt+n
  wait_log "Verified Release 5.00."
  sleep 0.3
  shot "identified"

  keys "$wiz" Return
  # Held while the large file is written, for a look at both gauges; in the
  # second scenario Close is pressed meanwhile, which the installer takes
  # between two files and obeys once the upgrade has run to its end.
  caught=""
  for _ in $(seq 1 3000); do
    part=$(find "$install/program" -maxdepth 1 -name 'UPTMP*.TMP' -size +4M -size -20M 2>/dev/null | head -n1)
    if [ -n "$part" ]; then
      kill -STOP "$installer_pid"
      sleep 0.5
      shot "progress"
      [ "$scenario" = close-during-upgrade ] && keys "$wiz" alt+c
      kill -CONT "$installer_pid"
      caught=yes
      break
    fi
    grep -qF "successfully upgraded" "$TEMP/UPGRADE.LOG" 2>/dev/null && break
    sleep 0.01
  done
  log="$install/program/UPGRADE.LOG"
  if [ "$scenario" = upgrade ]; then
    [ -n "$caught" ] || echo "note: the progress page went by before a screenshot could be taken"
    wait_log "Ravlo has been successfully upgraded."
    sleep 0.3
    shot "final"
    keys "$wiz" alt+c
    end_installer
    for line in "Identified Release 5.00." "Verified Release 5.00." "Ravlo has been successfully upgraded."; do
      grep -qF -- "$line" "$log" || fail "no \"$line\" in UPGRADE.LOG"
    done
  else
    [ -n "$caught" ] || fail "the upgrade went by before Close could be pressed during it"
    end_installer
    grep -qF "Renamed UPTMP" "$log" || fail "the upgrade did not reach its commit"
    if grep -qF "successfully upgraded" "$log"; then fail "the final page was set up after Close"; fi
  fi
  diff -r -x UPGRADE.LOG -x UPGRADE.LCK -x '*.QVK' "$work/expected-5.01" "$install" || fail "the installation is not release 5.01"
  ;;

refused)
  start_installer /nochecksum
  wiz=$(window "$title")
  [ -n "$wiz" ] || fail "no wizard window"
  sleep 0.3
  shot "welcome"

  # Next, Close, then the program directory field (Back is disabled), its
  # text selected: what is typed replaces it.
  keys "$wiz" Tab Tab
  xdotool type --delay 20 "$work/no/such/dir"
  keys "$wiz" alt+n
  box=$(window "$box_title")
  [ -n "$box" ] || fail "no message box for the refused directory"
  sleep 0.3
  shot "refused-directory-box"
  keys "$box" Return
  wait_gone "$box"
  sleep 0.3
  shot "box-dismissed"

  # The focus is back in the refused field: the right directory typed over.
  bad="$work/no/such/dir"
  keys "$wiz" End $(for _ in $(seq 1 ${#bad}); do printf 'BackSpace '; done)
  xdotool type --delay 20 "$install/program"
  keys "$wiz" alt+n
  wait_log "Verified Release 5.00."
  sleep 0.3
  shot "identified"

  keys "$wiz" alt+c
  end_installer

  diff -r -x UPGRADE.LOG -x UPGRADE.LCK -x '*.QVK' "$work/expected-5.00" "$install" || fail "the installation changed"
  log="$install/program/UPGRADE.LOG"
  grep -qF "Using Ravlo program directory $install/program" "$log" || fail "the corrected directory is not in UPGRADE.LOG"
  if grep -qF "$bad" "$log"; then fail "the refused directory was used"; fi
  ;;

*)
  fail "unknown scenario $scenario"
  ;;
esac

echo "gui_test $scenario: passed; screenshots in $art"
