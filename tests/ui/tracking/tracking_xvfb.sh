#!/usr/bin/env bash
# The Tracking screen as a newcomer meets it, under Xvfb on lavapipe: an empty show opened,
# Ctrl+2, "0a1b" typed into the EUI field, "+ Tracker" clicked ("Add tracker 1." in the log),
# "+ Follow target" clicked ("Follow target added on value 2; choose its tracker."), Ctrl+S, and
# both found in the saved show.json; the screen is photographed (tracking-screen.png).
# Run by hand (it takes minutes under the sanitizers): give it the release program,
# ui_layout_probe and a screenshot folder.
# Usage: tracking_xvfb.sh VANEHOST LAYOUT_PROBE [SCREENSHOT_FOLDER]
# (PRELOAD in the environment is preloaded into the program: lavapipe for a sanitizer build.)
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
exe=$1
probe=$2
shots=${3:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export PRELOAD=${PRELOAD:-} VH_AUDIO_BACKEND=null XDG_CONFIG_HOME=$tmp/config TMPD=$tmp PROBE=$probe EXE=$exe
export SESSION_LIB=$root/tests/ui/tracking/tracking_session.sh
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "$shots" ] && mkdir -p "$shots"

mkdir -p "$tmp/show"
"$probe" write-empty-show "$tmp/show" >/dev/null || { echo "FAIL: the show could not be written"; exit 1; }
xvfb() { "$root/tools/with-xvfb.sh" "-screen 0 1920x1200x24 -noreset" "$@"; }
xvfb bash -c 'env ${PRELOAD:+LD_PRELOAD=$PRELOAD} "$EXE" --frames 3' >"$tmp/first.log" 2>&1 || fail "the first run exited $?"
export LAYOUT=$tmp/config/Brackenfold/vanehost/layout-2.ini

cat >"$tmp/session" <<'SESSION'
#!/usr/bin/env bash
source "$SESSION_LIB"
open_tracking 1800 1100 || exit 0
click tracking eui; xdotool type --delay 80 "0a1b"; sleep 1
import -window "$wid" "$TMPD/tracking-typed.png"
click tracking +_Tracker_typed
wait_for "Add tracker 1." || note "no \"Add tracker 1.\" in the log"
click tracking-after add
wait_for "Follow target added on value 2; choose its tracker." || note "no follow target line in the log"
xdotool mousemove --window "$wid" 5 1090; sleep 1.5
import -window "$wid" "$TMPD/tracking-screen.png"
xdotool key --window "$wid" ctrl+s
for _ in $(seq 1 50); do grep -q "0A1B" "$TMPD/show/show.json" 2>/dev/null && break; sleep 0.2; done
kill $pid; wait $pid 2>/dev/null; exit 0
SESSION
chmod +x "$tmp/session"
xvfb "$tmp/session" || fail "the run exited $?"
[ -f "$tmp/steps" ] && while read -r line; do fail "$line"; done <"$tmp/steps"
python3 - "$tmp/show/show.json" <<'CHECK' || fail "show.json does not hold the tracker 0A1B (id 1) and the follow target on value 2"
import json, sys
show = json.load(open(sys.argv[1]))
trackers = [(t["eui"], t["tracker_id"], t["name"]) for t in show["tindrel"]["trackers"]]
sys.exit(0 if trackers == [("0A1B", 1, "Tracker 1")] and show["tindrel_follow_targets"] == [{"value": 2, "tracker": None}] else 1)
CHECK
# The pictures: tracking-typed.png (the EUI typed) and tracking-screen.png (the end); beside them
# the run's Tindrel and save lines (tracking_run.log) and the saved show (tracking-show.json).
if [ -n "$shots" ]; then
  cp "$tmp"/tracking-*.png "$shots/" 2>/dev/null
  grep -E "\[(Tindrel|Show)\]|ERROR" "$tmp/run.log" >"$shots/tracking_run.log"
  cp "$tmp/show/show.json" "$shots/tracking-show.json" 2>/dev/null
fi
[ -f "$tmp/tracking-screen.png" ] || fail "no screenshot"
echo "$failures failed"
[ "$failures" -eq 0 ]
