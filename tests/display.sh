# A display of its own for a test that shows real windows; sourced by the
# test scripts (tests/gui_test.sh, and through tests/windows/window/wine_session.sh the window
# tests under Wine).
#
# await_exit PID SECONDS WHAT: waits up to SECONDS for the caller's background
# job PID to end; it must end, with exit code 0, or the test fails naming WHAT.
await_exit() {
  local pid=$1 tenths=$(($2 * 10)) what=$3 rc=0
  for _ in $(seq 1 "$tenths"); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "$what did not end"
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "$what exited with $rc"
}

# start_display WORK: starts Xvfb (1024 x 768, 24 bits), which picks a free
# display number itself, sets xvfb_pid (the caller ends it) and exports
# DISPLAY once the display takes connections. Returns 1 when it does not
# start in 30 s (Xvfb's messages are in WORK/xvfb.log). CTest runs these
# tests one at a time: X servers that start at the same moment can race for
# a number.
start_display() {
  local work=$1
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 1 300); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$work/display" ] || return 1
  export DISPLAY=":$(head -n1 "$work/display")"
  for _ in $(seq 1 300); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
