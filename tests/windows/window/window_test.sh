#!/usr/bin/env bash
# The installer's dialogs in real Win32 windows (wizard_demo.exe, see
# wizard_demo.cpp) under Wine, on a display of its own (Xvfb), driven from the
# keyboard and the mouse with xdotool the way a person would, with a
# screenshot of every page.
#
#   window_test.sh DEMO_EXE ARTIFACT_DIR
#
# walk: the integrity dialog (its gauge half-way, drawn while the thread is
#   busy, over the Cancel button); the wizard's welcome page (title and every
#   control's text read back through Win32), Tab and Shift+Tab in the
#   template's order, typing into the directory field (the text reaches the
#   dialog's record), Escape and Alt+F4 (the dialog procedure gets what the
#   window core makes of them), an emptied field refused with the error box
#   (Enter closes it, the focus goes back to the field), Alt+N, the
#   identification page (its gauge half-way), Back clicked with the mouse on
#   the button found by its text, Alt+N and Enter, the progress page (both
#   gauges half-way), the final page and Close clicked with the mouse.
# dpi: the welcome page, then the same window on a monitor of 144 DPI: the
#   font and every control 1.5 times as large; on to the progress page, where
#   Close, clicked while the upgrade keeps the thread busy, ends the wizard
#   once the upgrade has run to its end, without the final page.
#
# A page passes when its texts read back as expected, the commands reach the
# dialog procedure with the right source, and its screenshot shows a drawn
# dialog: many colours, ink where the texts are, nothing but the background
# outside the controls, gauges filled as far as they should be, the error
# box's icon red; and the screen is current: the dialog painted anew shows
# the same pixels. Screenshots (the screen, and the dialog cut out) go to
# ARTIFACT_DIR. Exits 77 (skipped) when Wine, Xvfb, xdotool or ImageMagick is
# missing. One Wine prefix for both runs; every wait is bounded.
set -euo pipefail

exe=${1:?DEMO_EXE}
art=${2:?ARTIFACT_DIR}

# shellcheck source=wine_session.sh
source "$(dirname "$0")/wine_session.sh"
wine_test_begin winwindow demo_pid compare
run="$work/run"
mkdir -p "$run"

shots=0
last_shot=""
# shot NAME: the screen, and the dialog cut out of it, into ARTIFACT_DIR.
shot() {
  shots=$((shots + 1))
  last_shot=$(printf '%s/%02d-%s.png' "$art" "$shots" "$1")
  import -window root "$last_shot"
  local d
  d=$(dialog_rect)
  if [ -n "$d" ]; then
    set -- $d
    convert "$last_shot" -crop "${3}x${4}+${1}+${2}" +repage "${last_shot%.png}-dialog.png"
  fi
  echo "screenshot $last_shot"
}

fail() {
  echo "FAILED: $*" >&2
  shot "failure" || true
  [ -f "$run/trace.txt" ] && sed 's/^/trace: /' "$run/trace.txt" >&2
  [ -f "$run/state.txt" ] && sed 's/^/state: /' "$run/state.txt" >&2
  [ -f "$run/demo.err" ] && sed 's/^/demo: /' "$run/demo.err" >&2
  [ -s "$work/xvfb.log" ] && sed 's/^/Xvfb: /' "$work/xvfb.log" >&2
  exit 1
}

# ---- A display and a Wine prefix of our own.
rm -rf "$art"
mkdir -p "$art"
start_wine "$work"
cp "$exe" "$run/wizard_demo.exe"

# ---- The demonstration and what it writes.

start_demo() {
  rm -f "$run/trace.txt" "$run/state.txt"
  repaints=0
  (cd "$run" && exec wine wizard_demo.exe "$1") >"$run/demo.out" 2>"$run/demo.err" &
  demo_pid=$!
}

# end_demo: waits up to 60 s for the demonstration to end; it must exit with 0.
end_demo() {
  await_exit "$demo_pid" 60 "the demonstration"
  demo_pid=""
}

# wait_trace LINE [COUNT]: until trace.txt holds LINE (the whole line) COUNT
# times (1), up to 120 s.
wait_trace() {
  local want=${2:-1}
  for _ in $(seq 1 1200); do
    local n
    n=$(grep -cxF -- "$1" "$run/trace.txt" 2>/dev/null || true)
    [ "${n:-0}" -ge "$want" ] && return 0
    kill -0 "$demo_pid" 2>/dev/null || fail "the demonstration ended while waiting for \"$1\""
    sleep 0.1
  done
  fail "no \"$1\" in the trace"
}

# wait_state LINE...: until state.txt holds every LINE (whole lines, regular
# expressions), up to 30 s.
wait_state() {
  local line ok
  for _ in $(seq 1 300); do
    ok=yes
    for line in "$@"; do
      grep -qx -- "$line" "$run/state.txt" 2>/dev/null || { ok=""; break; }
    done
    [ -n "$ok" ] && return 0
    sleep 0.1
  done
  fail "the screen does not show: $line"
}

# control NAME: its state line ("control NAME CLASS visible V enabled E focus
# F rect X Y W H text TEXT").
control() {
  grep -m1 "^control $1 " "$run/state.txt"
}

# rect_of NAME: X Y W H of the control on the screen.
rect_of() {
  control "$1" | sed -n 's/.* rect \([-0-9]*\) \([-0-9]*\) \([0-9]*\) \([0-9]*\) text.*/\1 \2 \3 \4/p'
}

dialog_rect() {
  sed -n 's/^dialog \([-0-9]*\) \([-0-9]*\) \([0-9]*\) \([0-9]*\) client .*/\1 \2 \3 \4/p' \
    "$run/state.txt" 2>/dev/null | head -n1
}

# A text that reads back: control NAME shows TEXT (and is visible).
expect_text() {
  local line
  line=$(control "$1")
  [ "${line#* text }" = "$2" ] || fail "control $1 shows \"${line#* text }\", not \"$2\""
  [[ "$line" == *" visible 1 "* ]] || fail "control $1 is not visible"
}

# ---- What the screenshot shows (the last one taken).

# measure X Y W H FX: the mean of the ImageMagick expression FX over the box.
measure() {
  convert "$last_shot" -crop "${3}x${4}+${1}+${2}" +repage -fx "$5" -format '%[fx:mean]' info:
}

# inside NAME: the control's box without its border (3 pixels each side).
inside() {
  set -- $(rect_of "$1")
  echo $(($1 + 3)) $(($2 + 3)) $(($3 - 6)) $(($4 - 6))
}

# A dialog drawn: the screenshot's dialog is not one colour, and the controls
# named in expect_ink have ink (dark pixels) inside their borders, where their
# texts are.
expect_drawn() {
  local d colours name
  d=$(dialog_rect)
  [ -n "$d" ] || fail "no dialog on the screen"
  set -- $d
  colours=$(convert "$last_shot" -crop "${3}x${4}+${1}+${2}" +repage -format '%k' info:)
  [ "$colours" -ge 8 ] || fail "the dialog is drawn in $colours colours: blank or broken"
  # Outside its visible controls the client area shows its background only:
  # nothing left over from an earlier page or layout.
  local client draw="" line
  client=$(sed -n 's/^dialog .* client \([-0-9]*\) \([-0-9]*\) \([0-9]*\) \([0-9]*\) dpi.*/\1 \2 \3 \4/p' "$run/state.txt")
  set -- $client
  local cx=$1 cy=$2
  while read -r line; do
    set -- $(echo "$line" | sed 's/.* rect \([-0-9]*\) \([-0-9]*\) \([0-9]*\) \([0-9]*\) text.*/\1 \2 \3 \4/')
    draw="$draw rectangle $(($1 - cx)),$(($2 - cy)) $(($1 - cx + $3 - 1)),$(($2 - cy + $4 - 1))"
  done < <(grep '^control .* visible 1 ' "$run/state.txt")
  set -- $client
  colours=$(convert "$last_shot" -crop "${3}x${4}+${1}+${2}" +repage -fill "$(convert "$last_shot" \
    -format "%[pixel:p{$(($1 + 1)),$(($2 + 1))}]" info:)" -draw "$draw" -format '%k' info:)
  [ "$colours" -eq 1 ] || fail "the dialog shows $colours colours outside its controls: something left over"
  for name in "${expect_ink[@]}"; do
    local ink
    ink=$(measure $(inside "$name") 'intensity<0.4')
    awk -v v="$ink" 'BEGIN { exit !(v > 0.002) }' || fail "no text drawn where control $name is (dark $ink)"
  done
}

# The screen is current: the whole dialog painted anew (on the script's word)
# shows what the screenshot showed, but for a blinking caret.
repaints=0
expect_current() {
  repaints=$((repaints + 1))
  release repaint
  wait_trace "repainted" "$repaints"
  sleep 0.4
  import -window root "$work/repainted.png"
  local differ
  differ=$(compare -metric AE "$last_shot" "$work/repainted.png" null: 2>&1 || true)
  [ "${differ%% *}" -le 30 ] 2>/dev/null ||
    fail "$differ pixels differ once the dialog is painted anew: the screen was not current"
}

# expect_gauge NAME LOW HIGH: the part of the gauge that is blue.
expect_gauge() {
  local blue
  blue=$(measure $(rect_of "$1") 'b>0.7 && r<0.3 && g<0.3')
  awk -v v="$blue" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }' ||
    fail "gauge $1 is $blue blue, not between $2 and $3"
  echo "gauge $1: $blue blue"
}

title=$wizard_title_re

# click TEXT: a mouse click in the middle of the button whose text is TEXT.
click() {
  click_button "$1" "$run/state.txt"
}

release() {
  touch "$run/$1"
}

welcome_texts() {
  expect_text 1003 "Welcome to the Merin Ravlo Incremental Installer."
  expect_text 1004 "Ravlo program files have been found in:"
  expect_text 1007 "and Ravlo data files have been found in:"
  expect_text 1010 "Press Next to begin upgrading Ravlo, press Close to exit Installer."
  expect_text 1008 "C:\\Merin\\Ravlo Übungen"
  expect_text 1001 "&Back"
  expect_text 1002 "&Next"
  expect_text 1025 "&Close"
  expect_text 1011 "v5.02"
}

# ==== walk ====
start_demo walk

# The integrity dialog: no title, its gauge over the Cancel button, drawn
# while the thread is busy checking.
wait_trace "hold integrity"
wait_state "dialog integrity" "control 1002 Static visible 1 .* text Verifying application integrity. Please wait." \
  "control gauge UpravloSurface visible 1 .*" "control 1025 Button visible 1 .*"
sleep 0.5
shot integrity-check
expect_ink=(1002)
expect_drawn
expect_current
expect_gauge gauge 0.44 0.52
release integrity
wait_trace "integrity result 1"

# The welcome page.
wait_state "dialog wizard" "page 0" "title Incremental Installer 5.00 -> 5.01" \
  "control 1002 Button visible 1 enabled 1 focus 1 .*" "corefocus 1002"
w=$(timeout 30 xdotool search --sync --onlyvisible --name "$title" | head -n1)
[ "$(xdotool getwindowname "$w")" = "Incremental Installer 5.00 -> 5.01" ] || fail "the title on the display"
welcome_texts
expect_text 1005 "C:\\Merin\\Ravlo"
[[ "$(control 1001)" == *" enabled 0 "* ]] || fail "Back is enabled on the welcome page"
[[ "$(control 1012)" == *" visible 0 "* ]] || fail "the status text shows on the welcome page"
sleep 0.5
shot welcome
expect_ink=(1003 1004 1005 1007 1008 1010 1002 1025)
expect_drawn
expect_current

# Tab and Shift+Tab in the template's order (Back is disabled), the field's
# text selected on the way in: typing replaces it, and the dialog's record
# has what was typed.
keys Tab
wait_state "corefocus 1025" "control 1025 Button .* focus 1 .*"
keys Tab
wait_state "corefocus 1005" "control 1005 Edit .* focus 1 .*"
keys shift+Tab
wait_state "corefocus 1025" "control 1025 Button .* focus 1 .*"
keys Tab
wait_state "corefocus 1005" "control 1005 Edit .* focus 1 .*"
xdotool type --delay 40 'D:\Ravlo'
wait_state 'core 1005 D:\\Ravlo' 'control 1005 Edit .* text D:\\Ravlo'

# Escape, and the close box's Alt+F4: the dialog procedure gets DID_CANCEL
# (command 2, not from a button) and the wizard stays.
keys Escape
wait_trace "command wizard 2 source 3 mouse 0"
keys alt+F4
wait_trace "close wizard"
wait_trace "command wizard 2 source 3 mouse 0" 2
wait_state "page 0"

# An emptied program directory: Next refuses it with the error box; Enter
# closes the box and the focus is back in the field.
keys shift+Tab
wait_state "corefocus 1025" "control 1025 Button .* focus 1 .*"
keys Tab
wait_state "corefocus 1005" "control 1005 Edit .* focus 1 .*"
keys BackSpace
wait_state 'core 1005 '
keys alt+n
box=$(timeout 30 xdotool search --sync --onlyvisible --name '^Incremental Installer$' | head -n1 || true)
[ -n "$box" ] || fail "no error box"
sleep 0.5
shot refused-directory-box
# The box has the error icon (a red disc), not the information icon that the
# core's style bits would mean to Win32 unmapped.
eval "$(xdotool getwindowgeometry --shell "$box")"
red=$(measure "$X" "$Y" "$WIDTH" "$HEIGHT" 'r>0.6 && g<0.3 && b<0.3')
awk -v v="$red" 'BEGIN { exit !(v > 0.005) }' || fail "the error box shows no error icon (red $red)"
timeout 30 xdotool windowfocus --sync "$box" || fail "the box did not take the keyboard"
xdotool key Return
wait_trace "box answer 1"
wait_state "corefocus 1005" "control 1005 Edit .* focus 1 .*" "page 0"
xdotool type --delay 40 'D:\Ravlo'
wait_state 'core 1005 D:\\Ravlo'
keys alt+n
wait_trace "command wizard 1002 source 1 mouse 0" 2
wait_trace 'directories D:\Ravlo | C:\Merin\Ravlo Übungen'

# The identification page, its gauge half-way while the thread is busy.
wait_trace "hold identify"
wait_state "page 1" "control 1012 Static visible 1 .* text Identifying the installed release of Ravlo." \
  "control gauge1 UpravloSurface visible 1 .*" "control 1005 Edit visible 0 .*"
sleep 0.5
shot identifying
expect_ink=(1012)
expect_drawn
expect_current
expect_gauge gauge1 0.44 0.52
release identify
wait_state "page 1" "control 1001 Button visible 1 enabled 1 .*" "control 1002 Button visible 1 enabled 1 .*" \
  "control 1012 Static visible 1 .* text Identified Release 5.00. Press Next to begin upgrading to Release 5.01"
sleep 0.5
shot identified
expect_ink=(1012 1001 1002 1025)
expect_drawn
expect_current

# Back, clicked: the welcome page with the directories as last typed.
click "&Back"
wait_trace "command wizard 1001 source 1 mouse 1"
wait_state "page 0" 'core 1005 D:\\Ravlo' 'control 1005 Edit visible 1 .* text D:\\Ravlo'
welcome_texts

# Next by Alt+N, then Enter on the identification page: the focused button.
keys alt+n
wait_trace "hold identify" 2
release identify
wait_state "page 1" "control 1002 Button visible 1 enabled 1 focus 1 .*"
keys Return
wait_trace "command wizard 1002 source 1 mouse 0" 4

# The progress page, both gauges half-way.
wait_trace "hold upgrade"
wait_state "page 2" "control 1012 Static visible 1 .* text Upgrading Ravlo..." \
  'control 1015 Static visible 1 .* text SAMPLES\\LARGE.RVL' "control 1016 Static visible 1 .* text Total:" \
  "control gauge1 UpravloSurface visible 1 .*" "control gauge2 UpravloSurface visible 1 .*" \
  "control 1001 Button visible 1 enabled 0 .*" "control 1002 Button visible 1 enabled 0 .*"
sleep 0.5
shot progress
expect_ink=(1012 1015 1016)
expect_drawn
expect_current
expect_gauge gauge1 0.44 0.52
expect_gauge gauge2 0.44 0.52
release upgrade

# The final page; Close, clicked, ends the wizard with 0.
wait_state "page 3" "control 1012 Static visible 1 .* text Congratulations, you have successfully upgraded this product." \
  "control gauge1 UpravloSurface visible 0 .*" "control gauge2 UpravloSurface visible 0 .*"
sleep 0.5
shot final
expect_ink=(1012 1025)
expect_drawn
expect_current
click "&Close"
wait_trace "command wizard 1025 source 1 mouse 1"
wait_trace "wizard result 0"
end_demo
grep -qx "start walk awareness per-monitor" "$run/trace.txt" || fail "the demonstration is not per-monitor DPI aware"

# ==== dpi: the same window on a monitor of 144 DPI ====
start_demo dpi
wait_state "dialog wizard" "page 0" "corefocus 1002"
client96=$(sed -n 's/^dialog .* client [-0-9]* [-0-9]* \([0-9]*\) \([0-9]*\) dpi.*/\1 \2/p' "$run/state.txt")
font96=$(sed -n 's/^font //p' "$run/state.txt")
release dpi
wait_trace "dpi 144 sent"
for _ in $(seq 1 100); do
  [ "$(sed -n 's/^font //p' "$run/state.txt")" != "$font96" ] && break
  sleep 0.1
done
sleep 0.5
client144=$(sed -n 's/^dialog .* client [-0-9]* [-0-9]* \([0-9]*\) \([0-9]*\) dpi.*/\1 \2/p' "$run/state.txt")
font144=$(sed -n 's/^font //p' "$run/state.txt")
echo "at 96 DPI: client $client96, font $font96; at 144 DPI: client $client144, font $font144"
set -- $client96 $client144
awk -v a="$1" -v b="$2" -v c="$3" -v d="$4" \
  'BEGIN { exit !(c >= a * 1.4 && c <= a * 1.6 && d >= b * 1.4 && d <= b * 1.6) }' ||
  fail "the dialog at 144 DPI is $3 x $4, not 1.5 times $1 x $2"
welcome_texts
shot welcome-144dpi
expect_ink=(1003 1004 1005 1007 1008 1010 1002 1025)
expect_drawn
expect_current

# On to the upgrade; Close clicked while the upgrade holds (the thread busy):
# the click waits, the upgrade runs to its end, the wizard ends without its
# final page.
keys alt+n
wait_trace "hold identify"
release identify
wait_state "page 1" "control 1002 Button visible 1 enabled 1 focus 1 .*"
keys Return
wait_trace "hold upgrade"
wait_state "page 2" "control gauge2 UpravloSurface visible 1 .*"
sleep 0.5
shot progress-144dpi
expect_ink=(1012 1015 1016)
expect_drawn
expect_gauge gauge1 0.44 0.52
expect_gauge gauge2 0.44 0.52
click "&Close"
sleep 0.5
grep -qx "command wizard 1025 source 1 mouse 1" "$run/trace.txt" && fail "Close was handled while the upgrade was busy"
release upgrade
wait_trace "command wizard 1025 source 1 mouse 1"
wait_trace "wizard result 0"
end_demo
grep -qx "state page 3" "$run/trace.txt" && fail "the final page was set up after Close"
[ "$(sed -n '/^released upgrade$/,$p' "$run/trace.txt" | grep -cx 'command wizard 1025 source 1 mouse 1')" -eq 1 ] ||
  fail "Close did not come after the upgrade's step"

echo "window_test: passed in $(($(date +%s) - started)) s; screenshots in $art"
