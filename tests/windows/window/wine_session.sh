# Shared by the window tests under Wine (window_test.sh, wizard_test.sh),
# which source it: the test's folder, a display and a Wine prefix of their
# own, and the user's keys and clicks on the wizard. The sourcing script
# defines fail MESSAGE, which ends the test.

wizard_title_re='^Incremental Installer 5\.00 -> 5\.01$'

# shellcheck source=../../display.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../display.sh"

# wine_test_begin NAME PIDVAR TOOL...: skips the test (exit 77) unless Wine,
# Xvfb, xdotool, ImageMagick and each further TOOL are installed; then makes
# the test's folder `work` (HOME, and the Wine prefix in it), removed at the
# end with the Wine server, the display and the program whose pid the
# variable PIDVAR holds (a stopped one is woken first).
wine_test_begin() {
  local name=$1 tool
  wine_test_pidvar=$2
  shift 2
  for tool in wine wineboot wineserver Xvfb xdotool import convert "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIPPED: $tool is not installed (scripts/setup.sh installs xvfb, xdotool and imagemagick; scripts/setup_windows.sh Wine)"
      exit 77
    fi
  done
  work=$(mktemp -d "${TMPDIR:-/tmp}/upravlo-$name.XXXXXX")
  xvfb_pid=""
  printf -v "$wine_test_pidvar" ''
  export HOME="$work" WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  trap wine_test_end EXIT
  trap 'echo "FAILED: line $LINENO: $BASH_COMMAND" >&2' ERR
}

wine_test_end() {
  local pid=${!wine_test_pidvar}
  [ -n "$pid" ] && kill -CONT "$pid" 2>/dev/null && kill "$pid" 2>/dev/null
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}

# start_wine WORK: a display of our own (Xvfb picks a free display number;
# tests/display.sh sets xvfb_pid), and a Wine prefix whose windows Wine frames
# itself: there is no window manager. Sets `started` to the time it began.
start_wine() {
  start_display "$1" || fail "Xvfb did not start or takes no connection"
  started=$(date +%s)
  wineboot -i >"$1/wineboot.log" 2>&1 || { cat "$1/wineboot.log" >&2; fail "wineboot"; }
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1 ||
    fail "the Wine registry takes no setting"
  wineserver -w
  echo "Wine prefix made in $(($(date +%s) - started)) s on display $DISPLAY"
}

# keys KEY...: the wizard gets the keyboard (there is no window manager to
# hand it over), then the keys.
keys() {
  local w
  w=$(timeout 30 xdotool search --sync --onlyvisible --name "$wizard_title_re" 2>/dev/null | head -n1 || true)
  [ -n "$w" ] || fail "no wizard window to type into"
  timeout 30 xdotool windowfocus --sync "$w" || fail "the wizard did not take the keyboard"
  xdotool key --delay 60 "$@"
}

# click_button TEXT STATE: a mouse click in the middle of the visible, enabled
# button whose text is TEXT, as the file STATE has it ("control ID Button
# visible 1 enabled 1 ... rect X Y W H text TEXT", on the screen).
click_button() {
  local line
  line=$(grep -m1 "^control [0-9]* Button visible 1 enabled 1 .* text $1\$" "$2") ||
    fail "no button \"$1\" to click"
  set -- $(echo "$line" | sed 's/.* rect \([-0-9]*\) \([-0-9]*\) \([0-9]*\) \([0-9]*\) text.*/\1 \2 \3 \4/')
  xdotool mousemove --sync $(($1 + $3 / 2)) $(($2 + $4 / 2)) click 1
}
