#!/usr/bin/env bash
# Finding a Tavik as an operator does, in a network namespace of its own (unshare -rn: loopback
# up with a 224.0.0.0/4 route): the fake Tavik (peers/fake_tavik.js) advertised as "Foyer" by
# python3-zeroconf, vanehost under Xvfb on lavapipe, the Setup group's Taviks page opened and
# "Look for Taviks" ticked with xdotool (positions from the layout probe). Checks the log lines,
# saves a screenshot of the page, then stops the fake (SIGSTOP) and waits for the "lost" line.
# Usage: taviks_xvfb.sh VANEHOST LAYOUT_PROBE SCREENSHOT
set -uo pipefail
if [ -z "${VH_TAVIKS_NETNS:-}" ]; then
  exec env VH_TAVIKS_NETNS=1 unshare -rn "$0" "$@"
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
export VANEHOST=$1 PROBE=$2 SHOT=$3
ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo || {
  echo "FAIL: no private network with multicast on its loopback"
  exit 1
}
tmp=$(mktemp -d)
export TMPD=$tmp
peers=$root/tests/devices/peers
node "$peers/fake_tavik.js" '{"port":8081}' >"$tmp/fake.log" 2>&1 &
export FAKE=$!
/usr/bin/python3 "$peers/mdns_responder.py" >"$tmp/responder.log" 2>&1 &
responder=$!
trap 'kill -CONT $FAKE 2>/dev/null; kill $FAKE $responder 2>/dev/null; rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config VH_AUDIO_BACKEND=null
mkdir -p "$XDG_CONFIG_HOME" "$(dirname "$SHOT")"

"$root/tools/with-xvfb.sh" "-screen 0 1920x1080x24" bash -c '
log=$TMPD/vanehost.log
"$VANEHOST" >"$log" 2>&1 & pid=$!
wid=$(timeout 60 xdotool search --sync --name Cuevane | head -1)
wait_for() { for _ in $(seq 1 300); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; echo "FAIL: no \"$1\" in the log"; return 1; }
geom=$(xdotool getwindowgeometry "$wid" | awk "/Geometry/ { print \$2 }")
"$PROBE" "${geom%x*}" "${geom#*x}" 1 "" 0 >"$TMPD/probe.txt"
at() { awk -v k="$1" -v n="$2" "\$1 == k && \$2 == n { print \$3, \$4 }" "$TMPD/probe.txt"; }
wait_for "Transport sized to its keys" || wait_for "Ready."
sleep 2
ok=0
for place in "tab Setup" "page Taviks" "check Look-for-Taviks"; do
  read -r x y <<<"$(at $place)"
  [ -n "$x" ] || { echo "FAIL: the probe did not say where $place is"; ok=1; break; }
  echo "$place at $x $y"
  xdotool mousemove --window "$wid" "$x" "$y"
  sleep 0.5
  xdotool mousedown 1
  sleep 0.3
  xdotool mouseup 1
  sleep 1
done

wait_for "Looking for Taviks (mDNS) and watching them." || ok=1
wait_for "Found Foyer at 127.0.0.1:8081." || ok=1
wait_for "Foyer (127.0.0.1:8081): watching (observer; Velloria can still take control)." || ok=1
xdotool mousemove --window "$wid" 5 5
sleep 3
import -window "$wid" "$SHOT" && echo "screenshot: $SHOT"
kill -STOP "$FAKE"
wait_for "Foyer (127.0.0.1:8081): lost: nothing heard from it for 3 s (its cable, power or network?). Trying again every 5 s." || ok=1
kill -CONT "$FAKE"
kill "$pid"; wait "$pid"
grep -F "[Lucimesh]" "$log" | head -20
exit $ok
'
