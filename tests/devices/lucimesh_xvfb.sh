#!/usr/bin/env bash
# Meeting a Tavik on the Lucimesh screen as an operator does, in a network namespace of its own
# (unshare -rnm: loopback up with a 224.0.0.0/4 route, X sockets of its own): the fake Tavik (peers/fake_tavik.js)
# advertised as "Foyer" by python3-zeroconf, and `vanehost --open` on an empty saved show under
# Xvfb on lavapipe. Ctrl+3, then with xdotool at the layout probe's places: "Look for Taviks",
# "Add to show", "Take control", "Push", and Ctrl+S. Checks the log's push line and that the
# saved show.json holds the controlled device with its pushed fingerprint; screenshots the
# empty screen and the device card after the push.
# Usage: lucimesh_xvfb.sh VANEHOST LAYOUT_PROBE SHOTS_FOLDER [PRELOAD]
set -uo pipefail
if [ -z "${VH_LUCIMESH_NETNS:-}" ]; then
  exec env VH_LUCIMESH_NETNS=1 unshare -rnm "$0" "$@"
fi
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
export ROOT VANEHOST=$1 PROBE=$2 SHOTS=$3 PRELOAD=${4:-}
TMPD=$(mktemp -d)
export TMPD
source "$ROOT/tests/devices/x_run.sh"
private_network
trap 'kill $FAKE $RESPONDER 2>/dev/null; rm -rf "$TMPD"' EXIT
start_fake_tavik
export XDG_CONFIG_HOME=$TMPD/config VH_AUDIO_BACKEND=null
mkdir -p "$XDG_CONFIG_HOME" "$SHOTS" "$TMPD/show"
"$PROBE" write-empty-show "$TMPD/show" || { echo "FAIL: the show was not written"; exit 1; }
# The places for the main window at the size the program opens it on this screen.
"$PROBE" 1600 900 1 "" 2 >"$TMPD/probe-1600x900.txt"

"$ROOT/tools/with-xvfb.sh" "-screen 0 1920x1080x24 -noreset" bash -c '
source "$ROOT/tests/devices/x_run.sh"
start_vanehost --open "$TMPD/show" || exit 1
ok=0
wait_for_layout || ok=1
find_places 1 "" 2
focus_main || ok=1
xdotool key --window "$WID" ctrl+3
frames 4 || ok=1
import -window "$WID" "$SHOTS/lucimesh-empty.png" && echo "screenshot: $SHOTS/lucimesh-empty.png"
click lucimesh Look-for-Taviks || ok=1
wait_for "Found Foyer at 127.0.0.1:8081." || ok=1
wait_for "Foyer (127.0.0.1:8081): watching (observer; Velloria can still take control)." || ok=1
# The found Tavik is listed from the next frames on.
frames 4 || ok=1
click lucimesh Add-to-show || ok=1
wait_for "added to the show'"'"'s Lucimesh project" || ok=1
frames 4 || ok=1
click lucimesh Take-control || ok=1
wait_for "Foyer (127.0.0.1:8081): Cuevane is its controller (D-161)." || ok=1
frames 4 || ok=1
click lucimesh Push || ok=1
wait_for "Foyer (127.0.0.1:8081): pushed and saved (configuration" || ok=1
frames 4 || ok=1
xdotool key --window "$WID" ctrl+s
wait_for "Saved $TMPD/show/show.json" || ok=1
frames 4 || ok=1
import -window "$WID" "$SHOTS/lucimesh-device.png" && echo "screenshot: $SHOTS/lucimesh-device.png"
stop_vanehost
grep -F "[Lucimesh]" "$LOG" | head -30
tr -d " \n" <"$TMPD/show/show.json" | grep -q "\"controller\":true" || { echo "FAIL: show.json holds no controlled device"; ok=1; }
tr -d " \n" <"$TMPD/show/show.json" | grep -q -E "\"pushed\":\"[0-9a-f]{16}\"" || { echo "FAIL: show.json holds no pushed fingerprint"; ok=1; }
exit $ok
'
