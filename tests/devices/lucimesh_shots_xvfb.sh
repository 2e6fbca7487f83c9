#!/usr/bin/env bash
# The Lucimesh screen's pictures on a rig show written by the layout probe (two canvases, two
# Taviks, one with a patch error), under Xvfb on lavapipe: Ctrl+3, the first device's card, then
# with xdotool at the probe's places the canvas "Wall" with its Pixels section open, and the
# patch check. Each picture is taken once the window has drawn the click's answer, and each must
# differ from the one before it by far more than the screen left alone changes (its clocks and
# rates), so a click that missed its place fails the run.
# Usage: lucimesh_shots_xvfb.sh VANEHOST LAYOUT_PROBE SHOTS_FOLDER [PRELOAD]
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
export ROOT VANEHOST=$1 PROBE=$2 SHOTS=$3 PRELOAD=${4:-}
TMPD=$(mktemp -d)
export TMPD
trap 'rm -rf "$TMPD"' EXIT
export XDG_CONFIG_HOME=$TMPD/config VH_AUDIO_BACKEND=null
mkdir -p "$XDG_CONFIG_HOME" "$SHOTS" "$TMPD/show"
"$PROBE" write-lucimesh-rig-show "$TMPD/show" || { echo "FAIL: the show was not written"; exit 1; }
# The places for the main window at the size the program opens it on this screen.
"$PROBE" 1600 900 1 "" 2 "$TMPD/show" - >"$TMPD/probe-1600x900.txt"

"$ROOT/tools/with-xvfb.sh" "-screen 0 1920x1080x24 -noreset" bash -c '
source "$ROOT/tests/devices/x_run.sh"
start_vanehost --open "$TMPD/show" || exit 1
ok=0
wait_for_layout || ok=1
find_places 1 "" 2 "$TMPD/show" -
shot() { frames 4 && import -window "$WID" "$SHOTS/$1.png" && echo "screenshot: $SHOTS/$1.png"; }
# differ A B: how many pixels of the two pictures differ.
differ() { compare -metric AE "$SHOTS/$1.png" "$SHOTS/$2.png" null: 2>&1 | awk "{ print int(\$1) }"; }
focus_main || ok=1
xdotool key --window "$WID" ctrl+3
shot lucimesh || ok=1
shot lucimesh-again || ok=1
still=$(differ lucimesh lucimesh-again)
echo "pixels changed, the screen left alone: $still"
rm -f "$SHOTS/lucimesh-again.png"
click lucimesh Canvas-row || ok=1
click lucimesh Pixels-section || ok=1
shot lucimesh-canvas || ok=1
click lucimesh Patch-check || ok=1
shot lucimesh-check || ok=1
for pair in "lucimesh lucimesh-canvas" "lucimesh-canvas lucimesh-check"; do
  n=$(differ $pair)
  echo "pixels changed, $pair: $n"
  [ "${n:-0}" -gt $((${still:-0} + 10000)) ] || { echo "FAIL: the click before $pair changed nothing"; ok=1; }
done
stop_vanehost
exit $ok
'
