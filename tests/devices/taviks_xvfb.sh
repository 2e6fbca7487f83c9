#!/usr/bin/env bash
# Finding a Tavik as an operator does, in a network namespace of its own (unshare -rnm: loopback
# up with a 224.0.0.0/4 route): the fake Tavik (peers/fake_tavik.js) advertised as "Foyer" by
# python3-zeroconf, vanehost under Xvfb on lavapipe, the Setup group's Taviks page opened and
# "Look for Taviks" ticked with xdotool (positions from the layout probe). Checks the log lines,
# saves a screenshot of the page, then stops the fake (SIGSTOP) and waits for the "lost" line.
# Usage: taviks_xvfb.sh VANEHOST LAYOUT_PROBE SCREENSHOT [PRELOAD]
set -uo pipefail
if [ -z "${VH_TAVIKS_NETNS:-}" ]; then
  exec env VH_TAVIKS_NETNS=1 unshare -rnm "$0" "$@"
fi
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
export ROOT VANEHOST=$1 PROBE=$2 SHOT=$3 PRELOAD=${4:-}
TMPD=$(mktemp -d)
export TMPD
source "$ROOT/tests/devices/x_run.sh"
private_network
trap 'kill -CONT $FAKE 2>/dev/null; kill $FAKE $RESPONDER 2>/dev/null; rm -rf "$TMPD"' EXIT
start_fake_tavik
export XDG_CONFIG_HOME=$TMPD/config VH_AUDIO_BACKEND=null
mkdir -p "$XDG_CONFIG_HOME" "$(dirname "$SHOT")"
# The places for the main window at the size the program opens it on this screen.
"$PROBE" 1600 900 1 "" 0 >"$TMPD/probe-1600x900.txt"

"$ROOT/tools/with-xvfb.sh" "-screen 0 1920x1080x24 -noreset" bash -c '
source "$ROOT/tests/devices/x_run.sh"
start_vanehost || exit 1
ok=0
wait_for_layout || ok=1
find_places 1 "" 0
for place in "tab Setup" "page Taviks" "check Look-for-Taviks"; do
  click $place || { ok=1; break; }
done

wait_for "Looking for Taviks (mDNS) and watching them." || ok=1
wait_for "Found Foyer at 127.0.0.1:8081." || ok=1
wait_for "Foyer (127.0.0.1:8081): watching (observer; Velloria can still take control)." || ok=1
frames 4 || ok=1
import -window "$WID" "$SHOT" && echo "screenshot: $SHOT"
kill -STOP "$FAKE"
wait_for "Foyer (127.0.0.1:8081): lost: nothing heard from it for 3 s (its cable, power or network?). Trying again every 5 s." || ok=1
kill -CONT "$FAKE"
stop_vanehost
grep -F "[Lucimesh]" "$LOG" | head -20
exit $ok
'
