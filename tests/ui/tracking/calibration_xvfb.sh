#!/usr/bin/env bash
# A real anchor calibration in the running program, under Xvfb on lavapipe, in a network of its
# own (unshare -rnm, with X sockets of its own) where tests/tracking/uwb_anchors.py plays three
# anchors on loopback. The show of ui_tracking_show is opened (three anchors, the tracker "Lead"
# and two follow targets): Ctrl+2, "Start tracking", the anchors heard (tracking-heard.png);
# "Start anchor calibration" while one pair never answers, until it fails
# (calibration-failed.png); again with anchors that answer the second try, photographed every half
# second while it works (calibration-NN.png: capturing the origin, ranging the pairs, a pair tried
# again) until the log says the positions are solved; then a second tracker typed in and added
# ("Add tracker 2.") and the screen photographed waiting to be kept (tracking-calibration.png).
# The steps' log lines go to calibration_run.log.
# Run by hand (minutes under the sanitizers): give it the release program, ui_layout_probe,
# ui_tracking_show and a screenshot folder.
# Usage: calibration_xvfb.sh VANEHOST LAYOUT_PROBE TRACKING_SHOW SCREENSHOT_FOLDER
# (PRELOAD in the environment is preloaded into the program: lavapipe for a sanitizer build.)
set -uo pipefail
if [ -z "${VH_CALIBRATION_NETNS:-}" ]; then
  exec env VH_CALIBRATION_NETNS=1 unshare -rnm "$0" "$@"
fi
root=$(cd "$(dirname "$0")/../../.." && pwd)
exe=$1 probe=$2 make_show=$3 shots=$4
source "$root/tests/private_network.sh"
private_network
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export PRELOAD=${PRELOAD:-} VH_AUDIO_BACKEND=null XDG_CONFIG_HOME=$tmp/config TMPD=$tmp PROBE=$probe EXE=$exe
export ANCHORS=$root/tests/tracking/uwb_anchors.py SESSION_LIB=$root/tests/ui/tracking/tracking_session.sh
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
mkdir -p "$shots"
rm -f "$shots"/calibration-*.png

"$make_show" "$tmp/show" >/dev/null || { echo "FAIL: the show could not be written"; exit 1; }
xvfb() { "$root/tools/with-xvfb.sh" "-screen 0 1920x2000x24 -noreset" "$@"; }
xvfb bash -c 'env ${PRELOAD:+LD_PRELOAD=$PRELOAD} "$EXE" --frames 3' >"$tmp/first.log" 2>&1 || fail "the first run exited $?"
export LAYOUT=$tmp/config/Brackenfold/vanehost/layout-2.ini

cat >"$tmp/session" <<'SESSION'
#!/usr/bin/env bash
source "$SESSION_LIB"
# The places as the show's Tracking screen is first drawn; the heard devices are all in the show,
# so the panel keeps that layout above its calibration section while tracking runs.
open_tracking 1800 1900 "$TMPD/show" - || exit 0
click tracking start
wait_for "Tracking started" || note "tracking did not start"
# Three anchors where the show's survey roughly puts them, the tracker at the origin; they range
# a sample every quarter second and leave the first SKIP pair requests unanswered.
play_anchors() {
  python3 "$ANCHORS" '{"seconds": 240, "origin_tracker": "0B09", "battery": {"eui": "0B09", "percent": 80},
    "sample_interval": 0.25, "skip_ranges": '"$1"',
    "anchors": [{"ip": "127.0.0.2", "eui": "0C01"}, {"ip": "127.0.0.3", "eui": "0C02"}, {"ip": "127.0.0.4", "eui": "0C03"}],
    "positions": {"0C01": [500, -300, 3000], "0C02": [6000, 200, 3400], "0C03": [300, 5000, 2800]}}' \
    >>"$TMPD/anchors.log" 2>&1 & anchors=$!
}
# First a pair that never answers: tried three times more, then the calibration fails.
play_anchors 100
sleep 4  # heard, so online, before ranging is asked of them
import -window "$wid" "$TMPD/tracking-heard.png"
click tracking start_calibration
wait_for "Anchor calibration failed" 400 || note "the calibration did not fail"
sleep 1
import -window "$wid" "$TMPD/calibration-failed.png"
kill $anchors; wait $anchors 2>/dev/null
# Then anchors whose first pair is tried again once, photographed through to the solve.
play_anchors 1
sleep 2
click tracking start_calibration
n=0
until grep -q -F "Anchor calibration solved" "$log" || ((n >= 120)); do
  import -window "$wid" "$TMPD/calibration-$(printf %02d $n).png"
  n=$((n + 1))
  sleep 0.5
done
wait_for "Anchor calibration solved" 10 || note "the calibration was not solved"
sleep 1
click tracking eui; xdotool type --delay 80 "0b0a"; sleep 1
click tracking +_Tracker_typed
wait_for "Add tracker 2." || note "no \"Add tracker 2.\" in the log"
xdotool mousemove --window "$wid" 5 1890; sleep 1.5
import -window "$wid" "$TMPD/tracking-calibration.png"
kill $anchors 2>/dev/null; wait $anchors 2>/dev/null
kill $pid; wait $pid 2>/dev/null; exit 0
SESSION
chmod +x "$tmp/session"
xvfb "$tmp/session" || fail "the run exited $?"
[ -f "$tmp/steps" ] && while read -r line; do fail "$line"; done <"$tmp/steps"
grep -E "Tracking started|Anchor calibration|Add tracker|Tindrel|ERROR|WARN" "$tmp/run.log" >"$shots/calibration_run.log"
cp "$tmp"/calibration-*.png "$tmp"/tracking-heard.png "$tmp"/tracking-calibration.png "$shots/" 2>/dev/null
[ -f "$tmp/tracking-calibration.png" ] || fail "no screenshot"
echo "$failures failed"
[ "$failures" -eq 0 ]
