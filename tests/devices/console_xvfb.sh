#!/usr/bin/env bash
# A show that controls a Tavik, opened as an operator does, in a network namespace of its own
# (unshare -rnm: loopback up with a 224.0.0.0/4 route, X sockets of its own): the fake Tavik (peers/fake_tavik.js)
# advertised as "Foyer" by python3-zeroconf, and `vanehost --open` under Xvfb on lavapipe on a
# show (written by the layout probe) whose project binds the fake's MAC with control and whose
# sACN output is on. Without a click the program looks for Taviks and takes control of Foyer.
# Then Ctrl+4 and a click on "Send from the virtual console" (where the layout probe says it is):
# the console's line in the log, universe 1 on the wire from the program (dumpcap, read by
# tshark's E1.31 dissector), and a screenshot of the Console screen.
# Usage: console_xvfb.sh VANEHOST LAYOUT_PROBE SCREENSHOT [PRELOAD]
set -uo pipefail
if [ -z "${VH_CONSOLE_NETNS:-}" ]; then
  exec env VH_CONSOLE_NETNS=1 unshare -rnm "$0" "$@"
fi
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
export ROOT VANEHOST=$1 PROBE=$2 SHOT=$3 PRELOAD=${4:-}
TMPD=$(mktemp -d)
export TMPD
source "$ROOT/tests/devices/x_run.sh"
private_network
capture=""
trap 'kill $FAKE $RESPONDER $capture 2>/dev/null; rm -rf "$TMPD"' EXIT
start_fake_tavik
export XDG_CONFIG_HOME=$TMPD/config VH_AUDIO_BACKEND=null
mkdir -p "$XDG_CONFIG_HOME" "$(dirname "$SHOT")" "$TMPD/show"
"$PROBE" write-console-show "$TMPD/show" || { echo "FAIL: the show was not written"; exit 1; }
# The places for the main window at the size the program opens it on this screen.
"$PROBE" 1600 900 1 "" 3 >"$TMPD/probe-1600x900.txt" &
probe=$!
dumpcap -q -i lo -f "udp port 5568" -w "$TMPD/sacn.pcapng" >"$TMPD/dumpcap.log" 2>&1 &
capture=$!
wait "$probe"
# Universe 1 packets from the program in the capture so far.
universe_packets() {
  tshark -r "$TMPD/sacn.pcapng" --enable-heuristic acn -o acn.dmx_enable:TRUE \
    -Y 'acn.dmx.universe==1 && acn.dmx.source_name=="Vanehost"' 2>/dev/null | wc -l
}
export -f universe_packets

"$ROOT/tools/with-xvfb.sh" "-screen 0 1920x1080x24 -noreset" bash -c '
source "$ROOT/tests/devices/x_run.sh"
start_vanehost --open "$TMPD/show" || exit 1
ok=0
wait_for "Looking for Taviks (mDNS) and watching them." || ok=1
wait_for "Foyer (127.0.0.1:8081): Cuevane is its controller (D-161)." || ok=1
wait_for_layout || ok=1
find_places 1 "" 3
focus_main || ok=1
xdotool key --window "$WID" ctrl+4
frames 4 || ok=1
click check Send-from-the-virtual-console || ok=1
wait_for "Virtual console: sending every canvas and Tavik fixture'"'"'s channels above the console (sACN output, its own mode)." || ok=1
frames 4 || ok=1
import -window "$WID" "$SHOT" && echo "screenshot: $SHOT"
# Until the capture holds what it is read for below.
end=$((SECONDS + 60))
until [ "$(universe_packets)" -gt 10 ] || [ "$SECONDS" -ge "$end" ]; do sleep 0.5; done
stop_vanehost
grep -F "[Lucimesh]" "$LOG" | head -20
exit $ok
'
ok=$?
kill -INT $capture 2>/dev/null
wait $capture 2>/dev/null
capture=""
cp "$TMPD/sacn.pcapng" "${SHOT%.png}-sacn.pcapng"
packets=$(universe_packets)
echo "universe 1 packets from Vanehost on the wire: $packets"
[ "$packets" -gt 10 ] || {
  echo "FAIL: universe 1 is not on the wire"
  cat "$TMPD/dumpcap.log"
  tshark -r "$TMPD/sacn.pcapng" 2>&1 | head -5
  ok=1
}
exit $ok
