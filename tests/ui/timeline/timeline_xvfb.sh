#!/usr/bin/env bash
# The Timeline's per-cue editor in the running program, under Xvfb on lavapipe: cue 1 of an
# ffmpeg-made show holds a 10 s HAP Q clip and a 25 s WAV; --go 1 starts it. Clicking the
# Timeline's tab and "Edit" logs "Edit view." once and shows "Cue 1 · …" with a green "Live" pill,
# the ruler, the cue row "Length 0:25", the video lane, the sound lane with its waveform and the
# running playhead (screenshot timeline-edit.png); a click on the clip's bar and F log "Fill the
# cue: clip.mov plays the cue's 0:25, looping."; "Unfold all" writes timeline_view.json in the
# settings folder. The places to click come from the layout probe.
# Usage: timeline_xvfb.sh VANEHOST LAYOUT_PROBE [PRELOAD] [SCREENSHOT_FOLDER]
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
"$probe" write-timeline-show "$show" || { echo "FAIL: the probe could not write the show"; exit 1; }
XDG_CONFIG_HOME=$tmp/probe-config "$probe" 1600 900 1 "" 0 "$show" 1 >"$tmp/places" 2>/dev/null ||
  { echo "FAIL: the probe found no places"; exit 1; }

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
start() {  # start ARGS...: the program, its main window sized and raised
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
# A first run lays the window out as the operator would and keeps it in the layout file: the
# Timeline's tab chosen and the splitter above it dragged up, so its lanes have room (everything
# in it moves up by as much).
log=$TMPD/setup.log
start
read -r x y <<<"$(at tab)"
click "$x" "$y" "the Timeline's tab"
read -r sx sy <<<"$(awk '$1 == "splitter" && $2 == 1 { print $3, $4 }' "$TMPD/places")"
xdotool mousemove --window "$main" "$sx" "$sy"; frames 2; xdotool mousedown 1; frames 2
for d in 20 120 200 $up; do xdotool mousemove --window "$main" "$sx" $((sy - d)); frames 1; done
xdotool mouseup 1; frames 3
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
# The run itself: GO 1 at the start, Edit clicked while the cue plays.
log=$TMPD/run.log
start --go 1
wait_for "--go: pressed GO 1 time(s)." || finish
read -r x y <<<"$(at Edit)"
click "$x" $((y - up)) "Edit"
xdotool mousemove --window "$main" 1500 120; frames 3
import -window "$main" "$TMPD/timeline-edit.png"
# Cue 1 selected in the cue list (Down), so the editor keeps showing it once it has ended.
xdotool keydown Down; frames 2; xdotool keyup Down; frames
read -r x y <<<"$(at bar:clip)"
click "$x" $((y - up)) "the clip's bar"
xdotool keydown f; frames 2; xdotool keyup f; frames 3
wait_for "Fill the cue: clip.mov plays the cue's 0:25, looping." 200
# The cue stopped (Esc), so the header has no pill before its buttons, as the probe drew it.
xdotool mousemove --window "$main" 1500 120; frames
xdotool keydown Escape; frames 2; xdotool keyup Escape; frames 4
read -r x y <<<"$(at Unfold_all)"
click "$x" $((y - up)) "Unfold all"
frames 3
import -window "$main" "$TMPD/timeline-unfolded.png"
finish
SESSION
chmod +x "$tmp/bin/session"

"$root/tools/with-xvfb.sh" "-screen 0 1600x900x24" session >"$tmp/session.out" 2>&1
[ -f "$tmp/problems" ] && while read -r line; do fail "$line"; done <"$tmp/problems"
edits=$(grep -c -F "Edit view." "$tmp/run.log" 2>/dev/null || true)
[ "$edits" = "1" ] || fail "\"Edit view.\" logged $edits times"
grep -q -F "Fill the cue: clip.mov plays the cue's 0:25, looping." "$tmp/run.log" || fail "no Fill the cue line"
grep -q -F "Unfold all: 1 layer's lanes open in cue 1 (kept on this computer)." "$tmp/run.log" || fail "no Unfold all line"
[ -n "$(find "$tmp/config" -name timeline_view.json 2>/dev/null)" ] || fail "no timeline_view.json in the settings folder"
[ -n "$shots" ] && cp "$tmp/run.log" "$shots/timeline-run.log"
for s in timeline-edit timeline-unfolded; do
  [ -f "$tmp/$s.png" ] || { fail "no $s screenshot"; continue; }
  [ -n "$shots" ] && cp "$tmp/$s.png" "$shots/$s.png"
done
if [ "$failures" -gt 0 ]; then
  echo "--- log"; tail -n 30 "$tmp/run.log"
  echo "--- session"; tail -n 20 "$tmp/session.out"
  exit 1
fi
echo "timeline under Xvfb: 1 passed, 0 failed"
