#!/usr/bin/env bash
# Meeting a Tavik on the Lucimesh screen as an operator does, in a network namespace of its own
# (unshare -rn: loopback up with a 224.0.0.0/4 route): the fake Tavik (peers/fake_tavik.js)
# advertised as "Foyer" by python3-zeroconf, and `vanehost --open` on an empty saved show under
# Xvfb on lavapipe. Ctrl+3, then with xdotool at the layout probe's places: "Look for Taviks",
# "Add to show", "Take control", "Push", and Ctrl+S. Checks the log's push line and that the
# saved show.json holds the controlled device with its pushed fingerprint; screenshots the
# empty screen and the device card after the push.
# Usage: lucimesh_xvfb.sh VANEHOST LAYOUT_PROBE SHOTS_FOLDER
set -uo pipefail
if [ -z "${VH_LUCIMESH_NETNS:-}" ]; then
  exec env VH_LUCIMESH_NETNS=1 unshare -rn "$0" "$@"
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
export VANEHOST=$1 PROBE=$2 SHOTS=$3
ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo || {
  echo "FAIL: no private network with multicast on its loopback"
  exit 1
}
tmp=$(mktemp -d)
export TMPD=$tmp
peers=$root/tests/devices/peers
node "$peers/fake_tavik.js" '{"port":8081}' >"$tmp/fake.log" 2>&1 &
fake=$!
/usr/bin/python3 "$peers/mdns_responder.py" >"$tmp/responder.log" 2>&1 &
responder=$!
trap 'kill $fake $responder 2>/dev/null; rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config VH_AUDIO_BACKEND=null
mkdir -p "$XDG_CONFIG_HOME" "$SHOTS" "$tmp/show"
"$PROBE" write-empty-show "$tmp/show" || { echo "FAIL: the show was not written"; exit 1; }

"$root/tools/with-xvfb.sh" "-screen 0 1920x1080x24" bash -c '
log=$TMPD/vanehost.log
"$VANEHOST" --open "$TMPD/show" >"$log" 2>&1 & pid=$!
wid=$(timeout 60 xdotool search --sync --name Cuevane | head -1)
wait_for() { for _ in $(seq 1 300); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; echo "FAIL: no \"$1\" in the log"; return 1; }
geom=$(xdotool getwindowgeometry "$wid" | awk "/Geometry/ { print \$2 }")
"$PROBE" "${geom%x*}" "${geom#*x}" 1 "" 2 >"$TMPD/probe.txt"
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
}
ok=0
wait_for "Transport sized to its keys" || wait_for "Ready."
sleep 2
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
xdotool key --window "$wid" ctrl+3
sleep 2
import -window "$wid" "$SHOTS/lucimesh-empty.png" && echo "screenshot: $SHOTS/lucimesh-empty.png"
click Look-for-Taviks || ok=1
wait_for "Found Foyer at 127.0.0.1:8081." || ok=1
wait_for "Foyer (127.0.0.1:8081): watching (observer; Velloria can still take control)." || ok=1
sleep 1
click Add-to-show || ok=1
wait_for "added to the show'"'"'s Lucimesh project" || ok=1
sleep 1
click Take-control || ok=1
wait_for "Foyer (127.0.0.1:8081): Cuevane is its controller (D-161)." || ok=1
sleep 1
click Push || ok=1
wait_for "Foyer (127.0.0.1:8081): pushed and saved (configuration" || ok=1
sleep 2
xdotool key --window "$wid" ctrl+s
wait_for "Saved $TMPD/show/show.json" || ok=1
sleep 1
import -window "$wid" "$SHOTS/lucimesh-device.png" && echo "screenshot: $SHOTS/lucimesh-device.png"
kill "$pid"; wait "$pid"
grep -F "[Lucimesh]" "$log" | head -30
grep -q -F "pushed and saved (configuration" "$log" || ok=1
tr -d " \n" <"$TMPD/show/show.json" | grep -q "\"controller\":true" || { echo "FAIL: show.json holds no controlled device"; ok=1; }
tr -d " \n" <"$TMPD/show/show.json" | grep -q -E "\"pushed\":\"[0-9a-f]{16}\"" || { echo "FAIL: show.json holds no pushed fingerprint"; ok=1; }
exit $ok
'
