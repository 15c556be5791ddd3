#!/usr/bin/env bash
# The installer itself (upravlo.exe) in its window under Wine, on a display of
# its own (Xvfb), driven with xdotool the way a person would, with a
# screenshot of every page.
#
#   wizard_test.sh UPRAVLO_EXE INSPECTOR_EXE MKUPGRADE SOURCE_DIR ARTIFACT_DIR
#
# The sample product (examples/make_releases.sh, plus one large new file so
# that the progress page stays up for a moment) in release 5.00 is installed
# in C:\Merin\Ravlo of a Wine prefix made for the run; its installer is built
# by the Linux MKUPGRADE with UPRAVLO_EXE as the stub. Then:
#
# keyboard: the installer started without options: the welcome page (title
#   and texts read back), the two directories typed into their fields (Tab),
#   Alt+N, the identification page, Enter, the progress page (the installer
#   held while its large file is written), the final page, Escape ends the
#   wizard: the installation is release 5.01, byte for byte.
# mouse: the same installer again, which reverts: Next, Back, Next and Next
#   clicked on the buttons found by their window text, the final page, Close
#   clicked: the installation is release 5.00 again, byte for byte.
# unattended: started with /nouser, only the welcome page's Next pressed: the
#   wizard runs to its end and closes by itself; the installation is 5.01.
#
# The windows are read back through Win32 from outside (INSPECTOR_EXE,
# window_reader.cpp): titles, texts, visibility, enabled state and places.
# Each screenshot (ARTIFACT_DIR, the screen and the dialog cut out; the four
# pages of the first walk also as windows-wizard-PAGE.png) must show
# a drawn dialog: many colours, ink where its texts are. Exits 77 (skipped)
# when Wine, Xvfb, xdotool or ImageMagick is missing, or MKUPGRADE is not
# built. Every wait is bounded.
set -euo pipefail

exe=${1:?UPRAVLO_EXE}
inspector=${2:?INSPECTOR_EXE}
mkupgrade=${3:?MKUPGRADE}
src=$(cd "${4:?SOURCE_DIR}" && pwd)
art=${5:?ARTIFACT_DIR}

# shellcheck source=wine_session.sh
source "$(dirname "$0")/wine_session.sh"
wine_test_begin winwizard installer_pid perl
if [ ! -x "$mkupgrade" ]; then
  echo "SKIPPED: the Linux mkupgrade $mkupgrade is not built (bash scripts/build.sh builds it)"
  exit 77
fi

title="Incremental Installer 5.00 -> 5.01"
box_re='^Incremental Installer$'
state="$work/state.txt"

shots=0
last_shot=""
# shot NAME: the screen, and the wizard cut out of it, into ARTIFACT_DIR.
shot() {
  shots=$((shots + 1))
  last_shot=$(printf '%s/%02d-%s.png' "$art" "$shots" "$1")
  import -window root "$last_shot"
  local r
  r=$(sed -n 's/^rect \([-0-9]*\) \([-0-9]*\) \([0-9]*\) \([0-9]*\) client.*/\3x\4+\1+\2/p' "$state" 2>/dev/null)
  [ -n "$r" ] && convert "$last_shot" -crop "$r" +repage "${last_shot%.png}-dialog.png"
  echo "screenshot $last_shot ($(($(date +%s) - started)) s)"
}

fail() {
  echo "FAILED: $*" >&2
  shot "failure" || true
  [ -f "$state" ] && sed 's/^/window: /' "$state" >&2
  [ -f "$work/installer.err" ] && sed 's/^/installer: /' "$work/installer.err" >&2
  local log="$C/Merin/Ravlo/program/UPGRADE.LOG"
  [ -f "$log" ] && tail -n 30 "$log" | sed 's/^/log: /' >&2
  [ -s "$work/xvfb.log" ] && sed 's/^/Xvfb: /' "$work/xvfb.log" >&2
  exit 1
}

# ---- A display and a Wine prefix of our own.
rm -rf "$art"
mkdir -p "$art"
start_wine "$work"
C="$WINEPREFIX/drive_c"

# ---- The sample product, its Windows installer, release 5.00 installed.
releases="$work/releases"
bash "$src/examples/make_releases.sh" "$releases" >/dev/null
# A large new file: its temp file is written long enough to be caught.
head -c 24M /dev/urandom >"$releases/5.01/data/samples/LARGE.RVL"
touch -d '2000-12-22 12:03:05 UTC' "$releases/5.01/data/samples/LARGE.RVL"
"$mkupgrade" build --old "$releases/5.00" --new "$releases/5.01" --stub "$exe" \
  -o "$C/upravlo-5.00-to-5.01.exe" --quiet >"$work/mkupgrade.log" 2>&1 ||
  { cat "$work/mkupgrade.log" >&2; fail "mkupgrade build --stub upravlo.exe"; }
cp "$inspector" "$C/inspect.exe"

install="$C/Merin/Ravlo"
# install_release RELEASE DIR: the release's program/ and data/ copied into
# DIR, RAVLO.INI naming the installation's data directory, as the product's
# own setup does (the expected trees name it too).
install_release() {
  rm -rf "$2"
  mkdir -p "$2"
  cp -a "$1/program" "$1/data" "$2/"
  sed -i 's|^Directory=.*|Directory=C:\\Merin\\Ravlo\\data|' "$2/program/RAVLO.INI"
}
install_release "$releases/5.00" "$install"
install_release "$releases/5.00" "$work/expected-5.00"
install_release "$releases/5.01" "$work/expected-5.01"

# expect_release R: the installation is release R, byte for byte, apart from
# the log, the run lock and the backups.
expect_release() {
  diff -r -x UPGRADE.LOG -x UPGRADE.LCK -x '*.QVK' "$work/expected-$1" "$install" >&2 ||
    fail "the installation is not release $1"
  echo "the installation is release $1"
}

# ---- The installer and what its windows show.

# start_installer ARGS...: started in the program directory, as a user would.
start_installer() {
  (cd "$install/program" && exec wine 'C:\upravlo-5.00-to-5.01.exe' "$@") \
    >"$work/installer.out" 2>"$work/installer.err" &
  installer_pid=$!
}

# end_installer: waits up to 120 s for the installer to end; it must exit with 0.
end_installer() {
  await_exit "$installer_pid" 120 "the installer"
  installer_pid=""
  wineserver -w
}

# inspect [TITLE]: what the window shows, into state.txt; false when it is not shown.
inspect() {
  wine 'C:\inspect.exe' show "${1:-$title}" >"$state.new" 2>/dev/null || return 1
  mv "$state.new" "$state"
}

# control ID: its line in state.txt ("control ID CLASS visible V enabled E rect X Y W H text TEXT").
control() {
  grep -m1 "^control $1 " "$state"
}

text_of() {
  local line
  line=$(control "$1") || return 0
  echo "${line#* text }"
}

# expect_text ID TEXT: the control shows TEXT and is visible.
expect_text() {
  local line
  line=$(control "$1") || fail "no control $1"
  [ "${line#* text }" = "$2" ] || fail "control $1 shows \"${line#* text }\", not \"$2\""
  [[ "$line" == *" visible 1 "* ]] || fail "control $1 is not visible"
}

# wait_status TEXT: the status line (1012) shows TEXT, up to 120 s.
wait_status() {
  for _ in $(seq 1 240); do
    if inspect && [ "$(text_of 1012)" = "$1" ] && [[ "$(control 1012)" == *" visible 1 "* ]]; then
      return 0
    fi
    kill -0 "$installer_pid" 2>/dev/null || fail "the installer ended while waiting for \"$1\""
    sleep 0.5
  done
  fail "the status line does not show \"$1\""
}

# The wizard, once any box before it is answered with Enter (one that says a
# directory was not found, say; its text goes to the output).
wait_wizard() {
  for _ in $(seq 1 240); do
    if xdotool search --onlyvisible --name "$wizard_title_re" >/dev/null 2>&1; then
      inspect || fail "the wizard cannot be read back"
      return 0
    fi
    local box
    box=$(xdotool search --onlyvisible --name "$box_re" 2>/dev/null | head -n1 || true)
    if [ -n "$box" ]; then
      inspect "Incremental Installer" && echo "box: $(grep '^control .* Static visible 1 .* text .' "$state" | sed 's/.* text //')"
      timeout 30 xdotool windowfocus --sync "$box" || fail "the box did not take the keyboard"
      xdotool key Return
      sleep 1
    fi
    kill -0 "$installer_pid" 2>/dev/null || fail "the installer ended before its wizard showed"
    sleep 0.5
  done
  fail "no wizard window"
}

# click TEXT: a mouse click on the visible, enabled button whose text is TEXT.
click() {
  click_button "$1" "$state"
}

# page_for_readme NAME: the last screenshot's dialog as
# ARTIFACT_DIR/windows-wizard-NAME.png (docs/screenshots/ holds the README's copies).
page_for_readme() {
  cp "${last_shot%.png}-dialog.png" "$art/windows-wizard-$1.png"
}

# expect_drawn ID...: the last screenshot's dialog is drawn in many colours,
# with ink (dark pixels) inside the named controls, where their texts are.
expect_drawn() {
  local dialog="${last_shot%.png}-dialog.png" colours id
  [ -f "$dialog" ] || fail "no dialog in the screenshot"
  colours=$(convert "$dialog" -format '%k' info:)
  [ "$colours" -ge 8 ] || fail "the dialog is drawn in $colours colours: blank or broken"
  for id in "$@"; do
    set -- $(control "$id" | sed 's/.* rect \([-0-9]*\) \([-0-9]*\) \([0-9]*\) \([0-9]*\) text.*/\1 \2 \3 \4/')
    local ink
    ink=$(convert "$last_shot" -crop "$(($3 - 6))x$(($4 - 6))+$(($1 + 3))+$(($2 + 3))" +repage \
      -fx 'intensity<0.4' -format '%[fx:mean]' info:)
    awk -v v="$ink" 'BEGIN { exit !(v > 0.002) }' || fail "no text drawn where control $id is (dark $ink)"
  done
}

# The welcome page, its texts read back; the two directories typed into their
# fields (Tab from Next, past Close, selects the field's text, which the
# typing replaces).
welcome_page() {
  [ "$(xdotool getwindowname "$(xdotool search --onlyvisible --name "$wizard_title_re" | head -n1)")" = "$title" ] ||
    fail "the wizard's title on the display"
  grep -qx "window $title" "$state" || fail "the wizard's title read back"
  expect_text 1003 "Welcome to the Merin Ravlo Incremental Installer."
  expect_text 1004 "Ravlo program files have been found in:"
  expect_text 1007 "and Ravlo data files have been found in:"
  expect_text 1010 "Press Next to begin upgrading Ravlo, press Close to exit Installer."
  expect_text 1001 "&Back"
  expect_text 1002 "&Next"
  expect_text 1025 "&Close"
  expect_text 1011 "v5.02"
  [[ "$(control 1001)" == *" enabled 0 "* ]] || fail "Back is enabled on the welcome page"
  [[ "$(control 1012)" == *" visible 0 "* ]] || fail "the status line shows on the welcome page"
  keys Tab Tab
  xdotool type --delay 30 'C:\Merin\Ravlo\program'
  keys Tab
  xdotool type --delay 30 'C:\Merin\Ravlo\data'
  for _ in $(seq 1 20); do
    inspect
    [ "$(text_of 1005)" = 'C:\Merin\Ravlo\program' ] && [ "$(text_of 1008)" = 'C:\Merin\Ravlo\data' ] && return 0
    sleep 0.5
  done
  fail "the directory fields do not show what was typed"
}

# hold_progress: once the pipeline writes its temp files, the installer is
# held for a look at the progress page; false when the upgrade went by first.
hold_progress() {
  local f
  for _ in $(seq 1 20000); do
    for f in "$install"/program/UPTMP*.TMP; do
      if [ -e "$f" ]; then
        kill -STOP "$installer_pid"
        return 0
      fi
    done
    kill -0 "$installer_pid" 2>/dev/null || return 1
    [ -e "$install/data/samples/LARGE.RVL" ] && return 1 # committed
  done
  return 1
}

progress_page() {
  if ! hold_progress; then
    echo "note: the progress page went by before a screenshot could be taken"
    return 0
  fi
  sleep 0.5
  inspect
  expect_text 1012 "$1"
  expect_text 1016 "Total:"
  grep -q '^control 8888 UpravloSurface visible 1 ' "$state" || fail "no gauge shows on the progress page"
  [[ "$(control 1001)" == *" enabled 0 "* && "$(control 1002)" == *" enabled 0 "* ]] ||
    fail "Back or Next is enabled during the upgrade"
  shot "$2"
  expect_drawn 1012 1016
  page_for_readme progress
  kill -CONT "$installer_pid"
}

# ==== keyboard: the upgrade ====
start_installer
wait_wizard
welcome_page
shot "welcome"
expect_drawn 1003 1004 1005 1007 1008 1010 1002 1025
page_for_readme welcome
keys alt+n
wait_status "Identified Release 5.00. Press Next to begin upgrading to Release 5.01"
[[ "$(control 1002)" == *" enabled 1 "* && "$(control 1001)" == *" enabled 1 "* ]] ||
  fail "Next and Back are not enabled after the identification"
shot "identified"
expect_drawn 1012 1001 1002 1025
page_for_readme identified
keys Return
progress_page "Upgrading Ravlo..." "progress"
wait_status "Congratulations, you have successfully upgraded this product."
[[ "$(control 1001)" == *" enabled 0 "* && "$(control 1002)" == *" enabled 0 "* ]] ||
  fail "Back or Next is enabled on the final page"
shot "upgraded"
expect_drawn 1012 1025
page_for_readme final
keys Escape
end_installer
expect_release 5.01
for line in "Identified Release 5.00." "Verified Release 5.00." "Ravlo has been successfully upgraded."; do
  grep -qF -- "$line" "$install/program/UPGRADE.LOG" || fail "no \"$line\" in UPGRADE.LOG"
done

# ==== mouse: the revert ====
start_installer
wait_wizard
welcome_page
click "&Next"
wait_status "Identified Release 5.01. Press Next to begin reverting to Release 5.00"
shot "identified-revert"
click "&Back"
for _ in $(seq 1 60); do
  inspect && [[ "$(control 1005)" == *" visible 1 "* ]] && break
  sleep 0.5
done
expect_text 1005 'C:\Merin\Ravlo\program'
expect_text 1008 'C:\Merin\Ravlo\data'
click "&Next"
wait_status "Identified Release 5.01. Press Next to begin reverting to Release 5.00"
# (The revert writes no large file: its progress page goes by too fast to be held.)
click "&Next"
wait_status "Congratulations, you have successfully reverted this product."
shot "reverted"
expect_drawn 1012 1025
click "&Close"
end_installer
expect_release 5.00
grep -qF "Ravlo has been successfully reverted." "$install/program/UPGRADE.LOG" ||
  fail "no \"Ravlo has been successfully reverted.\" in UPGRADE.LOG"

# ==== unattended: after the welcome page's Next the wizard runs to its end ====
start_installer /nouser
wait_wizard
welcome_page
keys alt+n
end_installer
expect_release 5.01
[ "$(tr -d '\r' <"$install/program/UPGRADE.LOG" | grep -v '^$' | tail -n 1)" = "Ravlo has been successfully upgraded." ] ||
  fail "the unattended run's log does not end with the upgrade"

echo "wizard_test: passed in $(($(date +%s) - started)) s; screenshots in $art"
