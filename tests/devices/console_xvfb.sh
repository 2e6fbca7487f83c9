#!/usr/bin/env bash
# A show that controls a Tavik, opened as an operator does, in a network namespace of its own
# (unshare -rn: loopback up with a 224.0.0.0/4 route): the fake Tavik (peers/fake_tavik.js)
# advertised as "Foyer" by python3-zeroconf, and `vanehost --open` under Xvfb on lavapipe on a
# show (written by the layout probe) whose project binds the fake's MAC with control and whose
# sACN output is on. Without a click the program looks for Taviks and takes control of Foyer.
# Then Ctrl+4 and a click on "Send from the virtual console" (where the layout probe says it is):
# the console's line in the log, universe 1 on the wire (dumpcap, read by tshark's E1.31
# dissector), and a screenshot of the Console screen.
# Usage: console_xvfb.sh VANEHOST LAYOUT_PROBE SCREENSHOT
set -uo pipefail
if [ -z "${VH_CONSOLE_NETNS:-}" ]; then
  exec env VH_CONSOLE_NETNS=1 unshare -rn "$0" "$@"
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
fake=$!
/usr/bin/python3 "$peers/mdns_responder.py" >"$tmp/responder.log" 2>&1 &
responder=$!
dumpcap -q -i lo -f "udp port 5568" -w "$tmp/sacn.pcapng" >"$tmp/dumpcap.log" 2>&1 &
capture=$!
trap 'kill $fake $responder $capture 2>/dev/null; rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config VH_AUDIO_BACKEND=null
mkdir -p "$XDG_CONFIG_HOME" "$(dirname "$SHOT")" "$tmp/show"
"$PROBE" write-console-show "$tmp/show" || { echo "FAIL: the show was not written"; exit 1; }

"$root/tools/with-xvfb.sh" "-screen 0 1920x1080x24" bash -c '
log=$TMPD/vanehost.log
"$VANEHOST" --open "$TMPD/show" >"$log" 2>&1 & pid=$!
wid=$(timeout 60 xdotool search --sync --name Cuevane | head -1)
wait_for() { for _ in $(seq 1 300); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; echo "FAIL: no \"$1\" in the log"; return 1; }
ok=0
wait_for "Looking for Taviks (mDNS) and watching them." || ok=1
wait_for "Foyer (127.0.0.1:8081): Cuevane is its controller (D-161)." || ok=1
geom=$(xdotool getwindowgeometry "$wid" | awk "/Geometry/ { print \$2 }")
"$PROBE" "${geom%x*}" "${geom#*x}" 1 "" 3 >"$TMPD/probe.txt"
read -r x y <<<"$(awk "\$1 == \"check\" && \$2 == \"Send-from-the-virtual-console\" { print \$3, \$4 }" "$TMPD/probe.txt")"
[ -n "$x" ] || { echo "FAIL: the probe did not say where the send switch is"; ok=1; }
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
xdotool key --window "$wid" ctrl+4
sleep 1
echo "send switch at $x $y"
xdotool mousemove --window "$wid" "$x" "$y"
sleep 0.5
xdotool mousedown 1
sleep 0.3
xdotool mouseup 1
wait_for "Virtual console: sending every canvas and Tavik fixture'"'"'s channels above the console (sACN output, its own mode)." || ok=1
xdotool mousemove --window "$wid" 5 5
sleep 2
import -window "$wid" "$SHOT" && echo "screenshot: $SHOT"
kill "$pid"; wait "$pid"
grep -F "[Lucimesh]" "$log" | head -20
exit $ok
'
ok=$?
sleep 0.5
kill -INT $capture 2>/dev/null
wait $capture 2>/dev/null
cp "$tmp/sacn.pcapng" "${SHOT%.png}-sacn.pcapng"
packets=$(tshark -r "$tmp/sacn.pcapng" --enable-heuristic acn -o acn.dmx_enable:TRUE -Y 'acn.dmx.universe==1 && acn.dmx.source_name=="Vanehost"' 2>/dev/null | wc -l)
echo "universe 1 packets from Vanehost on the wire: $packets"
[ "$packets" -gt 10 ] || {
  echo "FAIL: universe 1 is not on the wire"
  cat "$tmp/dumpcap.log"
  tshark -r "$tmp/sacn.pcapng" 2>&1 | head -5
  ok=1
}
exit $ok
