#!/usr/bin/env bash
# By hand (not in CTest): a video follows a PSN tracker as a newcomer meets it, under Xvfb on
# lavapipe in a private network (unshare -rnm: loopback up with a 224.0.0.0/4 route, so nothing
# reaches other programs on this computer, and X sockets of its own).
# The demo show (tools/make-demo-show.sh) is copied and, by ui_fixtures_show --follow, given a
# plane screen "Cyc" that cue 1's video is shown on (looped), PSN on in Inputs and the calibrated
# Tindrel fixture "Key". tests/io/psn_peer.py sends the tracker 4 "Lead" from 127.0.0.1, standing
# 1 m in front of the Cyc at 25 % across and half way up. In the program:
# - Down selects cue 1, its video's row is clicked, "Follow a tracker" opened and the tracker
#   picked: "A video in cue 1 now follows 127.0.0.1 › 4 Lead." in the log;
# - "Through a screen" clicked, Ctrl+S: the saved layer's "follow" names the PSN tracker;
# - GO: the engine logs that the video follows Lead, and the section's line is green;
# - the sender stopped: the engine logs the hold, and the line reads "not heard … holding", dim,
#   then orange from 10 s;
# - Ctrl+5 and the fixture "Key" clicked in the Stage screen's lists: its card.
# Screenshots: follow-section-picked.png, follow-section-playing.png, follow-section-held.png,
# follow-section-holding.png, tracking-card-fixture.png and, after the card's "Open in Tracking",
# tracking-card-opened.png.
# Usage: follow_xvfb.sh VANEHOST LAYOUT_PROBE UI_FIXTURES_SHOW DEMO_SHOW_FOLDER [SCREENSHOT_FOLDER]
# (DEMO_SHOW_FOLDER as tools/make-demo-show.sh makes it; PRELOAD in the environment is preloaded
# into the program: lavapipe for a sanitizer build.)
set -uo pipefail
if [ -z "${VH_FOLLOW_NETNS:-}" ]; then
  exec env VH_FOLLOW_NETNS=1 unshare -rnm "$0" "$@"
fi
root=$(cd "$(dirname "$0")/../../.." && pwd)
exe=$1 probe=$2 make_show=$3 demo=$4 shots=${5:-}
source "$root/tests/private_network.sh"
private_network
tmp=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] && echo "kept $tmp" || rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "$shots" ] && mkdir -p "$shots"

show=$tmp/show
[ -f "$demo/show.json" ] || { echo "FAIL: no demo show in $demo (tools/make-demo-show.sh makes it)"; exit 1; }
cp -r "$demo" "$show"
read -r lead_x lead_y lead_z < <("$make_show" --follow "$show") ||
  { echo "FAIL: the demo show could not be made ready"; exit 1; }
video=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["cue_lists"][0]["cues"][0]["videos"][0]["id"])' \
  "$show/show.json") || { echo "FAIL: no video in cue 1"; exit 1; }

mkdir -p "$tmp/bin"
cat >"$tmp/bin/places" <<'PLACES'
#!/usr/bin/env bash
# places W H: where to click, for each step of the session, into $TMPD/places-*.
w=$1 h=$2
"$PROBE" "$w" "$h" 1 "" 0 "$SHOW" 1 >"$TMPD/places-cue" 2>"$TMPD/places-cue.err" &
"$PROBE" "$w" "$h" 1 "" 0 "$SHOW" 1 "$VIDEO" follow:4:Lead >"$TMPD/places-follow" 2>"$TMPD/places-follow.err" &
"$PROBE" "$w" "$h" 1 "" 4 "$SHOW" - >"$TMPD/places-stage" 2>"$TMPD/places-stage.err" &
wait
PLACES
chmod +x "$tmp/bin/places"
export PATH=$tmp/bin:$PATH PROBE=$probe SHOW=$show VIDEO=$video TMPD=$tmp EXE=$exe PRELOAD=${PRELOAD:-}
export FRAMES="$root/tools/x-watch.py frames" PEER="$root/tests/io/psn_peer.py" AT="$lead_x,$lead_y,$lead_z"
export XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home VH_AUDIO_BACKEND=null
export MAIN_W=1600 MAIN_H=1380
places "$MAIN_W" "$MAIN_H"

cat >"$tmp/bin/session" <<'SESSION'
#!/usr/bin/env bash
log=$TMPD/run.log
problem() { echo "$*" >>"$TMPD/problems"; }
# The tracker, 30 times a second until it is stopped.
python3 "$PEER" --iface 127.0.0.1 --to 127.0.0.1 --name "Script" --trackers 4 --names 4=Lead --at="$AT" \
  --seconds 3600 >"$TMPD/peer.log" 2>&1 & peer=$!
env ${PRELOAD:+LD_PRELOAD=$PRELOAD} "$EXE" --open "$SHOW" --frames 1000000 >"$log" 2>&1 & pid=$!
wait_for() {
  for _ in $(seq 1 ${2:-900}); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done
  problem "not logged: $1"
  return 1
}
finish() { kill "$peer" 2>/dev/null; kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; exit 0; }
wid=$(timeout 120 xdotool search --sync --onlyvisible --name Cuevane | head -1)
[ -n "$wid" ] || { problem "no main window"; finish; }
wait_for "[App] Ready." || finish
# Each step waits for the window to draw a few more frames, so the program has taken in the
# input and drawn its answer however slowly a busy machine runs it. Now and then the X server
# refuses x-watch's watch on the window just after a screenshot (BadDrawable): it is asked again.
frames() {
  $FRAMES "$wid" "${1:-4}" 120 2>>"$TMPD/x-watch.log" || $FRAMES "$wid" "${1:-4}" 120 2>>"$TMPD/x-watch.log" ||
    problem "the main window stopped drawing ($step)"
}
step=start
xdotool windowsize "$wid" "$MAIN_W" "$MAIN_H"; xdotool windowfocus "$wid"; frames 2
geom=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ { print $2 }')
# The places were found for the size asked for; a window manager may have given another.
[ "$geom" = "${MAIN_W}x${MAIN_H}" ] || places "${geom%x*}" "${geom#*x}"
at() { awk -v k="$1" -v n="$2" '$1 == k && $2 == n { print $3, $4 }' "$TMPD/places-$3"; }
# ImGui loses a press and a release that come within one frame: each is held over frames.
click() {
  local x y
  step="$1 $2"
  read -r x y <<<"$(at "$1" "$2" "$3")"
  [ -n "$x" ] || { problem "the probe did not place $1 $2 ($(head -c 300 "$TMPD/places-$3.err"))"; return 1; }
  xdotool mousemove --window "$wid" "$x" "$y"; frames 2; xdotool mousedown 1; frames 2; xdotool mouseup 1; frames
}
key() { step=$1; xdotool keydown --window "$wid" "$1"; frames 2; xdotool keyup --window "$wid" "$1"; frames; }
# The wheel turned down over the inspector as the probe turned it: "KIND wheel x y notches"
# (or NOTCHES times).
wheel() {
  local x y n
  read -r x y n <<<"$(awk -v k="$1" '$1 == k && $2 == "wheel" { print $3, $4, $5 }' "$TMPD/places-follow")"
  [ -n "$n" ] || { problem "the probe did not say how far to scroll ($1)"; return 1; }
  n=${2:-$n}
  xdotool mousemove --window "$wid" "$x" "$y"; frames 2
  for _ in $(seq 1 "$n"); do xdotool click --window "$wid" 5; frames 2; done
}
away() { xdotool mousemove --window "$wid" 5 $((MAIN_H - 5)); frames; }
shot() { step=$1; import -window "$wid" "$TMPD/$1.png"; }

wait_for "PSN: tracker 4 heard from 127.0.0.1." || finish
away
key Down
click field "layer/$VIDEO" cue || finish
wheel follow
click follow header follow || finish
click follow picker follow || finish
click follow pick follow || finish
wait_for "A video in cue 1 now follows 127.0.0.1 › 4 Lead." 100
wheel follow-picked
click follow-picked through follow
wait_for "Follow: Through a screen for a video in cue 1." 100
away
shot follow-section-picked
key ctrl+s
for _ in $(seq 1 100); do grep -q '"psn"' "$SHOW/show.json" && break; sleep 0.1; done
cp "$SHOW/show.json" "$TMPD/saved.json"

click key go follow
wait_for ": following Lead." 300 || finish
# The playing card is taller: scrolled to its end again, the section stands where the probe saw it.
wheel follow-picked 10
frames 30
shot follow-section-playing
kill "$peer"
wait_for "Lead not heard for" 300
frames 4
shot follow-section-held
# Held for 10 s or more, the dim line turns orange.
sleep 9; frames 4
shot follow-section-holding

key ctrl+5
click card row:Key stage
away
shot tracking-card-fixture
click card open stage
away
shot tracking-card-opened
finish
SESSION
chmod +x "$tmp/bin/session"

"$root/tools/with-xvfb.sh" "-screen 0 1600x1400x24 -noreset" session >"$tmp/session.out" 2>&1 ||
  fail "the session exited $?"
log=$tmp/run.log
[ -f "$tmp/problems" ] && while read -r line; do fail "$line"; done <"$tmp/problems"
grep -q "ERROR" "$log" && fail "errors in the run: $(grep -m3 ERROR "$log")"
for line in "[Video] A video in cue 1 now follows 127.0.0.1 › 4 Lead." "[Video] Follow: Through a screen for a video in cue 1." \
  ": following Lead." "Lead not heard for"; do
  grep -q -F -- "$line" "$log" || fail "the log lacks \"$line\""
done
# The saved layer follows the PSN tracker 4 of 127.0.0.1 through the Cyc.
python3 - "$tmp/saved.json" "$video" <<'PY' || fail "the saved show.json: $(cat "$tmp/saved.out" 2>/dev/null)"
import json, sys
show = json.load(open(sys.argv[1]))
video = [v for v in show["cue_lists"][0]["cues"][0]["videos"] if v["id"] == sys.argv[2]][0]
follow = video.get("follow")
print("follow:", json.dumps(follow))
if not follow or follow.get("tracker") != {"psn": {"id": 4, "source": "127.0.0.1"}}:
    sys.exit("its layer's follow does not name the tracker: %s" % json.dumps(follow))
PY

# Pixels of a colour (within a fuzz) inside a box of a picture: "x0 y0 x1 y1".
count_in() {
  local box
  read -r -a box <<<"$2"
  "$root/tools/count-colour.sh" "$1" "$3" "$4" "${box[@]}"
}
# The live line: the section's last, below How's segments and its help line, above the card's
# green "GO this cue".
box=$(awk '$1 == "follow-through" && $2 == "how" { printf "%d %d %d %d\n", $3 - 120, $4 + 58, $3 + 100, $4 + 90 }' \
  "$tmp/places-follow")
for pair in "follow-section-picked #3dd68c" "follow-section-playing #3dd68c" "follow-section-held #b4bccb" \
  "follow-section-holding #ffb03a"; do
  read -r shot colour <<<"$pair"
  [ -f "$tmp/$shot.png" ] || { fail "no $shot screenshot"; continue; }
  [ -n "$shots" ] && cp "$tmp/$shot.png" "$shots/"
  [ -n "$box" ] || continue
  n=$(count_in "$tmp/$shot.png" "$box" "$colour" 12%)
  echo "$shot: $n pixels of $colour in the live line's place ($box)"
  [ "${n:-0}" -ge 40 ] || fail "no $colour live line in $shot.png ($n pixels)"
done
for shot in tracking-card-fixture tracking-card-opened; do
  [ -f "$tmp/$shot.png" ] || { fail "no $shot screenshot"; continue; }
  [ -n "$shots" ] && cp "$tmp/$shot.png" "$shots/"
done
grep -F -e "now follows" -e "Follow:" -e ": following" -e "not heard for" -e "Saved" "$log" | head -20

if [ "$failures" != 0 ]; then
  echo "--- session"; tail -n 20 "$tmp/session.out"
  echo "--- run.log"; tail -n 40 "$log"
  exit 1
fi
echo "follow under Xvfb: all checks passed"
