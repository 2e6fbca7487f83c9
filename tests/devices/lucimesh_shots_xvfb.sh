#!/usr/bin/env bash
# The Lucimesh screen's pictures on a rig show written by the layout probe (two canvases, two
# Taviks, one with a patch error), under Xvfb on lavapipe: Ctrl+3, the first device's card, then
# with xdotool at the probe's places the canvas "Wall" with its Pixels section open, and the
# patch check.
# Usage: lucimesh_shots_xvfb.sh VANEHOST LAYOUT_PROBE SHOTS_FOLDER
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export VANEHOST=$1 PROBE=$2 SHOTS=$3
tmp=$(mktemp -d)
export TMPD=$tmp
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config VH_AUDIO_BACKEND=null
mkdir -p "$XDG_CONFIG_HOME" "$SHOTS" "$tmp/show"
"$PROBE" write-lucimesh-rig-show "$tmp/show" || { echo "FAIL: the show was not written"; exit 1; }

"$root/tools/with-xvfb.sh" "-screen 0 1920x1080x24" bash -c '
log=$TMPD/vanehost.log
"$VANEHOST" --open "$TMPD/show" >"$log" 2>&1 & pid=$!
wid=$(timeout 60 xdotool search --sync --name Cuevane | head -1)
wait_for() { for _ in $(seq 1 300); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; echo "FAIL: no \"$1\" in the log"; return 1; }
geom=$(xdotool getwindowgeometry "$wid" | awk "/Geometry/ { print \$2 }")
"$PROBE" "${geom%x*}" "${geom#*x}" 1 "" 2 "$TMPD/show" - >"$TMPD/probe.txt"
at() { awk -v n="$1" "\$1 == \"lucimesh\" && \$2 == n { print \$3, \$4 }" "$TMPD/probe.txt"; }
click() {
  read -r x y <<<"$(at "$1")"
  [ -n "$x" ] || { echo "FAIL: the probe did not say where $1 is"; return 1; }
  echo "$1 at $x $y"
  # Slow frames (a sanitizer build on lavapipe draws about one a second) must see the mouse
  # over the place while it is pressed and while it is let go.
  xdotool mousemove --window "$wid" "$x" "$y"
  sleep 1.5
  xdotool mousedown 1
  sleep 1.5
  xdotool mouseup 1
  sleep 2
  xdotool mousemove --window "$wid" 5 5
  sleep 1.5
}
ok=0
wait_for "Transport sized to its keys" || wait_for "Ready."
sleep 2
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
xdotool key --window "$wid" ctrl+3
sleep 2
import -window "$wid" "$SHOTS/lucimesh.png" && echo "screenshot: $SHOTS/lucimesh.png"
click Canvas-row || ok=1
click Pixels-section || ok=1
sleep 4
import -window "$wid" "$SHOTS/lucimesh-canvas.png" && echo "screenshot: $SHOTS/lucimesh-canvas.png"
click Patch-check || ok=1
sleep 4
import -window "$wid" "$SHOTS/lucimesh-check.png" && echo "screenshot: $SHOTS/lucimesh-check.png"
kill "$pid"; wait "$pid"
exit $ok
'
