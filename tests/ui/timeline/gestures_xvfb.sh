#!/usr/bin/env bash
# The Timeline's gestures in the running program, under Xvfb on lavapipe: cue 1 of an
# ffmpeg-made show holds a 10 s HAP Q clip keyed on opacity and scale (its lanes open from
# timeline_view.json) and a 25 s WAV with a vamp of three passes, a vamp that overlaps another and
# an end at Stop. In the Edit view, V held and a drag over the clip's bar from 2 s to 4 s log "Vamp made:
# 0:03 to 0:05, twice (cue 1)." (screenshot timeline-gestures.png); Alt+drag of the sound logs its
# "Alt+drag" line and Ctrl+Z the undo of "Copy sound (Alt+drag)". Places come from the layout
# probe.
# Usage: gestures_xvfb.sh VANEHOST LAYOUT_PROBE [PRELOAD] [SCREENSHOT_FOLDER]
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
exe=$1
probe=$2
preload=${3:-}
shots=${4:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "$shots" ] && mkdir -p "$shots"

show=$tmp/show
mkdir -p "$show/media"
ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=10 -c:v hap -format hap_q \
  "$show/media/clip.mov" || { echo "FAIL: ffmpeg made no clip"; exit 1; }
tone="0.3*sin(2*PI*t*400)*(0.6+0.4*sin(2*PI*t*0.5))"
ffmpeg -v error -y -f lavfi -i "aevalsrc='$tone|$tone':s=48000:d=25" -c:a pcm_s16le "$show/media/tones.wav" ||
  { echo "FAIL: ffmpeg made no sound"; exit 1; }
"$probe" write-gestures-show "$show" || { echo "FAIL: the probe could not write the show"; exit 1; }
XDG_CONFIG_HOME=$tmp/probe-config "$probe" 1600 900 1 "" 0 "$show" 1 >"$tmp/places" 2>/dev/null ||
  { echo "FAIL: the probe found no places"; exit 1; }
# The program's own settings folder opens the clip's lanes.
mkdir -p "$tmp/config/Brackenfold/vanehost"
cp "$show/timeline_view.json" "$tmp/config/Brackenfold/vanehost/timeline_view.json"

mkdir -p "$tmp/bin"
cat >"$tmp/bin/run_vanehost" <<WRAP
#!/usr/bin/env bash
if [ -n "$preload" ]; then exec env LD_PRELOAD="$preload" "$exe" "\$@"; else exec "$exe" "\$@"; fi
WRAP
chmod +x "$tmp/bin/run_vanehost"
export PATH=$tmp/bin:$PATH SHOW=$show TMPD=$tmp FRAMES=$root/tools/x-watch.py
export XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home VH_AUDIO_BACKEND=null

cat >"$tmp/bin/session" <<'SESSION'
#!/usr/bin/env bash
problem() { echo "$*" >>"$TMPD/problems"; }
at() { awk -v k="$1" '$1 == "timeline" && $2 == k { print $3, $4 }' "$TMPD/places"; }
up=300
start() {
  run_vanehost --open "$SHOW" "$@" --frames 1000000 >"$log" 2>&1 & pid=$!
  for _ in $(seq 1 1500); do grep -q -F "Ready." "$log" && break; sleep 0.1; done
  main=""
  for _ in $(seq 1 1500); do
    main=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    [ -n "$main" ] && break
    sleep 0.1
  done
  [ -n "$main" ] || { problem "no main window"; finish; }
  xdotool windowraise "$main"; xdotool windowsize "$main" 1600 900; xdotool windowmove "$main" 0 0
  xdotool windowfocus "$main"; frames 3
}
frames() { "$FRAMES" frames "$main" "${1:-4}" 120 || problem "the main window stopped drawing"; }
wait_for() { for _ in $(seq 1 ${2:-900}); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; problem "not logged: $1"; return 1; }
finish() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; exit 0; }
click() {
  [ -n "$1" ] && [ -n "$2" ] || { problem "nowhere to click for $3"; return 1; }
  xdotool mousemove --window "$main" "$1" "$2"; frames 2; xdotool mousedown 1; frames 2; xdotool mouseup 1; frames
}
drag() {  # drag X0 Y X1: press at X0, move across in steps, release at X1
  xdotool mousemove --window "$main" "$1" "$2"; frames 2; xdotool mousedown 1; frames 2
  for k in 1 2 3 4 5 6; do xdotool mousemove --window "$main" $(( $1 + ($3 - $1) * k / 6 )) "$2"; frames 1; done
  xdotool mouseup 1; frames 3
}
# The window laid out as the operator would: the Timeline's tab chosen and the splitter above it
# dragged up (everything in it moves up by as much).
log=$TMPD/setup.log
start
read -r x y <<<"$(at tab)"
click "$x" "$y" "the Timeline's tab"
read -r sx sy <<<"$(awk '$1 == "splitter" && $2 == 1 { print $3, $4 }' "$TMPD/places")"
xdotool mousemove --window "$main" "$sx" "$sy"; frames 2; xdotool mousedown 1; frames 2
for d in 20 120 200 $up; do xdotool mousemove --window "$main" "$sx" $((sy - d)); frames 1; done
xdotool mouseup 1; frames 3
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
log=$TMPD/run.log
start
read -r x y <<<"$(at Edit)"
click "$x" $((y - up)) "Edit"
# Cue 1 selected in the cue list.
xdotool keydown Down; frames 2; xdotool keyup Down; frames 3
# The clip's keys at 1 s and 4 s give its row and the cue's time scale.
read -r k1 ky <<<"$(at key:clip:0:0)"
read -r k4 _ <<<"$(at key:clip:0:1)"
[ -n "$k1" ] && [ -n "$k4" ] || { problem "no keys of the clip placed"; finish; }
ky=$((ky - up))
x2=$((k1 + (k4 - k1) / 3)); x4=$k4
xdotool keydown v; frames 2
drag "$x2" "$ky" "$x4"
xdotool keyup v; frames 3
wait_for "Vamp made: 0:03 to 0:05, twice (cue 1)." 200
xdotool mousemove --window "$main" 1500 120; frames 4
import -window "$main" "$TMPD/timeline-gestures.png"
# Alt+drag of the sound, then Ctrl+Z.
# On the sound's bar at 10 s, clear of its vamps and fade keys.
read -r _ by <<<"$(at bar:tones)"
by=$((by - up))
bx=$((k1 + (k4 - k1) * 3))
xdotool keydown alt; frames 2
drag "$bx" "$by" $((bx + 120))
xdotool keyup alt; frames 3
wait_for "Alt+drag: a sound copied to" 200
xdotool keydown ctrl; xdotool keydown z; frames 2; xdotool keyup z; xdotool keyup ctrl; frames 3
wait_for "Undo: Copy sound (Alt+drag)." 200
finish
SESSION
chmod +x "$tmp/bin/session"

"$root/tools/with-xvfb.sh" "-screen 0 1600x900x24" session >"$tmp/session.out" 2>&1
[ -f "$tmp/problems" ] && while read -r line; do fail "$line"; done <"$tmp/problems"
grep -q -F "Vamp made: 0:03 to 0:05, twice (cue 1)." "$tmp/run.log" || fail "no Vamp made line"
grep -q -F "Alt+drag: a sound copied to" "$tmp/run.log" || fail "no Alt+drag line"
grep -q -F "Undo: Copy sound (Alt+drag)." "$tmp/run.log" || fail "no undo of the copy"
[ -n "$shots" ] && cp "$tmp/run.log" "$shots/gestures-run.log"
if [ -f "$tmp/timeline-gestures.png" ]; then
  [ -n "$shots" ] && cp "$tmp/timeline-gestures.png" "$shots/timeline-gestures.png"
else
  fail "no timeline-gestures screenshot"
fi
if [ "$failures" -gt 0 ]; then
  echo "--- log"; tail -n 30 "$tmp/run.log"
  echo "--- session"; tail -n 20 "$tmp/session.out"
  exit 1
fi
echo "timeline gestures under Xvfb: 1 passed, 0 failed"
