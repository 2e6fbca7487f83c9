# Sourced by the Tracking screen's sessions under Xvfb (tracking_xvfb.sh, calibration_xvfb.sh).
# open_tracking WIDTH HEIGHT [PROBE_ARGUMENTS...] starts the program ($EXE, with $PRELOAD) on the
# show in $TMPD/show, sizes its window, waits for "Ready.", asks the layout probe ($PROBE, over
# $LAYOUT) where the Tracking screen's controls are, and shows that screen; $pid is the program
# and $wid its window. wait_for TEXT [TENTHS] waits for a log line, note records a failed step,
# click SECTION PLACE clicks a place the probe printed.
log=$TMPD/run.log
wait_for() { for _ in $(seq 1 "${2:-600}"); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; return 1; }
note() { echo "$*" >>"$TMPD/steps"; }
at() { awk -v k="$1" -v n="$2" '$1 == k && $2 == n { print $3, $4 }' "$TMPD/probe.txt"; }
click() {
  local x y
  read -r x y <<<"$(at "$1" "$2")"
  [ -n "$x" ] || { note "the probe did not find $1 $2"; return 1; }
  xdotool mousemove --window "$wid" "$x" "$y"; sleep 0.4
  xdotool mousedown 1; sleep 0.4
  xdotool mouseup 1; sleep 1
}
open_tracking() {
  local width=$1 height=$2
  shift 2
  env ${PRELOAD:+LD_PRELOAD=$PRELOAD} "$EXE" --open "$TMPD/show" --frames 1000000 >"$log" 2>&1 &
  pid=$!
  wid=$(timeout 120 xdotool search --sync --onlyvisible --name Cuevane | head -1)
  [ -n "$wid" ] || { note "no main window"; kill $pid; wait $pid; return 1; }
  xdotool windowsize "$wid" "$width" "$height"
  for _ in $(seq 1 100); do
    xdotool getwindowgeometry "$wid" 2>/dev/null | grep -q "Geometry: ${width}x$height" && break
    sleep 0.2
  done
  wait_for "Ready." || wait_for "Transport sized to its keys"
  sleep 1
  "$PROBE" "$width" "$height" 1 "$LAYOUT" 1 "$@" >"$TMPD/probe.txt"
  xdotool key --window "$wid" ctrl+2; sleep 1
}
