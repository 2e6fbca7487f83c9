#!/usr/bin/env bash
# playback-copies-run.sh VANEHOST LAYOUT_PROBE [OUT]: a by-hand run of the playback copies as an
# operator meets them, under a virtual X server with a fresh settings folder each time:
#   1. a saved show whose cue 1 holds a 640x360 H.264 clip.mp4 is opened: its HAP Q copy is made,
#      and the clip's card (its Media fold) is photographed: OUT/copy-ready-card.png;
#   1b. the clip moved away and the show opened again on the same settings: the copy found by the
#      file's fingerprint plays meanwhile, and the card says so in orange with its "Find it…"
#      button (OUT/copy-stands-in.png); the clip is then put back;
#   2. opened again with --test-output 1:show --go 1: no copy is made again, and the output is
#      photographed playing the clip: OUT/copy-output.png;
#   3. shown only on a 32x32 pixel output: a copy at 128x72 is made (OUT/copy-reduced-card.png);
#      then played by GO beside the same clip as a HAP Q file of its own, each on the Outputs
#      panel's preview of the pixel output (OUT/copy-reduced-output.png, OUT/copy-hap-output.png);
#   4. a new show, never saved, gets the clip dropped on its cue list; once its copy is made the
#      show is saved (File > Save, the folder answered by a stand-in zenity, the copy question
#      answered Save: OUT/copies-first-save-question.png): the copy moves into the show's
#      playback folder (OUT/copies-first-save.png).
# The logs go to OUT/copies-run-N.log. Clicks come from the layout probe (the test build's
# ui_layout_probe). Not part of the test suite: it takes minutes and needs ffmpeg and xdotool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "$1")
probe=$(realpath "$2")
out=$(realpath -m "${3:-$root/build/shots}")
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VH_AUDIO_BACKEND=null

show=$work/Show
mkdir -p "$show/media" "$work/bin"
# The probe writes the show for a HAP Q clip.mov; the clip is then an H.264 clip.mp4.
ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=20 -c:v hap -format hap_q \
  "$show/media/clip.mov"
ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 -c:a pcm_s16le \
  "$show/media/tones.wav"
"$probe" write-timeline-show "$show"
ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=20 -c:v libx264 -pix_fmt yuv420p \
  "$show/media/clip.mp4"
# point-clip SHOW FILE CODEC: cue 1's video plays that file, recorded with that codec.
cat >"$work/bin/point-clip" <<'PY'
#!/usr/bin/python3
import json, sys
path = sys.argv[1] + "/show.json"
show = json.load(open(path))
video = show["cue_lists"][0]["cues"][0]["videos"][0]
video["file"], video["codec"] = sys.argv[2], sys.argv[3]
json.dump(show, open(path, "w"), indent=2)
PY
chmod +x "$work/bin/point-clip"
cp "$show/media/clip.mov" "$work/clip-hap.mov"
rm "$show/media/clip.mov"
"$work/bin/point-clip" "$show" media/clip.mp4 H.264
cp -r "$show" "$work/Show.orig"

# The stand-in picker prints the folder in $work/answer.
cat >"$work/bin/zenity" <<PICKER
#!/bin/sh
answer=\$(cat "$work/answer" 2>/dev/null)
[ -n "\$answer" ] || exit 1
echo "\$answer"
PICKER
chmod +x "$work/bin/zenity"

# The main window is made this tall, so the cue card shows its layers without scrolling.
W=1600 H=1380
places() { "$probe" "$W" "$H" 1 "" 0 "$@" 2>/dev/null; }
places "$show" 1 >"$work/places-card"
places >"$work/places-empty"
export W H

cat >"$work/session" <<'SESSION'
#!/usr/bin/env bash
set -u
work=$1 exe=$2 out=$3 root=$4
export PATH=$work/bin:$PATH
status=0
wait_for() {  # LOG TEXT SECONDS PID
  for _ in $(seq 1 $(($3 * 5))); do
    grep -q -F -- "$2" "$1" && return 0
    kill -0 "$4" 2>/dev/null || { echo "the program ended before: $2"; tail -20 "$1"; return 1; }
    sleep 0.2
  done
  echo "not seen in $3 s: $2"; tail -20 "$1"; return 1
}
frames() { "$root/tools/x-watch.py" frames "$1" "${2:-4}" 120 >/dev/null || true; }
main_window() {
  local w
  for w in $(xdotool search --sync --onlyvisible --name "Cuevane" 2>/dev/null); do
    case "$(xdotool getwindowname "$w")" in *"Output "*) ;; *) echo "$w"; return ;; esac
  done
}
setup_window() {  # the main window raised, at the probe's size
  xdotool windowraise "$1"; xdotool windowmove "$1" 0 0 windowsize "$1" "$W" "$H"; xdotool windowfocus "$1" 2>/dev/null
  frames "$1" 6
}
at() { awk -v k="$1" -v n="$2" '$1 == k && $2 == n { print $3, $4 }' "$work/places-$3"; }
click() {  # WINDOW X Y
  xdotool mousemove --window "$1" "$2" "$3"; frames "$1" 2; xdotool mousedown 1; frames "$1" 2; xdotool mouseup 1
  frames "$1"
}
stop() { kill -TERM "$1" 2>/dev/null; wait "$1" 2>/dev/null || true; }
# Cue 1 selected (Down), then the clip's row in its card: the clip's own card shows.
clip_card() {
  xdotool mousemove --window "$1" 300 880; frames "$1"
  xdotool keydown Down; frames "$1" 2; xdotool keyup Down; frames "$1"
  read -r x y <<<"$(at field layer/clip card)"
  [ -n "${x:-}" ] && click "$1" "$x" "$y"
  xdotool mousemove --window "$1" 300 880; frames "$1" 6
}
# The Outputs tab of the centre panel, where a pixel output's card shows its cells.
outputs_tab() {
  read -r x0 y0 _ <<<"$(awk '$1 == "node" && $5 ~ /^[0-9]+$/ && $NF == "outputs" { print $3, $4 }' "$work/places-empty")"
  [ -n "${x0:-}" ] && click "$1" $((x0 + 45)) $((y0 + 23))
  xdotool mousemove --window "$1" 300 880; frames "$1" 6
}
run() {  # N ARGUMENTS...: the program on settings folder config-N, its log copies-run-N.log
  local n=$1; shift
  mkdir -p "$work/config-$n"
  log=$out/copies-run-$n.log
  XDG_CONFIG_HOME=$work/config-$n "$exe" "$@" >"$log" 2>&1 & pid=$!
}

# 1. The first open makes the copy.
run 1 --open "$work/Show"
wait_for "$log" "Making a HAP Q playback copy of clip.mp4 (H.264)." 120 $pid || status=1
wait_for "$log" "clip.mp4: playback copy ready (HAP Q, " 300 $pid || status=1
wid=$(main_window); setup_window "$wid"
clip_card "$wid"
import -window "$wid" "$out/copy-ready-card.png"
stop $pid

# 1b. The file gone: the copy made from it plays meanwhile, and the card says so.
cp -r "$work/config-1" "$work/config-1b"
mv "$work/Show/media/clip.mp4" "$work/clip-away.mp4"
run 1b --open "$work/Show"
wait_for "$log" "Ready." 120 $pid || status=1
wid=$(main_window); setup_window "$wid"
sleep 2
clip_card "$wid"
import -window "$wid" "$out/copy-stands-in.png"
stop $pid
if grep -q "Making" "$log"; then echo "FAILED: a copy was made while the file was gone"; status=1; fi
mv "$work/clip-away.mp4" "$work/Show/media/clip.mp4"

# 2. Again, on the same settings, with the output showing the show: no copy is made.
cp -r "$work/config-1" "$work/config-2"
run 2 --open "$work/Show" --test-output 1:show --go 1
wait_for "$log" "GO: cue 1" 120 $pid || status=1
sleep 4
import -window root "$out/copy-output.png"   # the output window covers the screen
stop $pid
if grep -q "Making" "$log"; then echo "FAILED: a copy was made again"; status=1; fi

# 3. Only a 32x32 pixel output: a copy at the most it is shown at.
python3 - "$work/Show/show.json" <<'PY'
import json, sys
path = sys.argv[1]
show = json.load(open(path))
show["outputs"] = [{"id": 1, "mode": "show", "canvas": {"width": 32, "height": 32, "name": "Pixels"}}]
json.dump(show, open(path, "w"), indent=2)
PY
cp -r "$work/config-1" "$work/config-3"
run 3 --open "$work/Show"
wait_for "$log" "Making a HAP Q playback copy of clip.mp4 at 128x72, the most it is shown at (H.264)." 120 $pid ||
  status=1
wait_for "$log" "clip.mp4: playback copy ready (HAP Q, " 300 $pid || status=1
wid=$(main_window); setup_window "$wid"
clip_card "$wid"
import -window "$wid" "$out/copy-reduced-card.png"
stop $pid
# Played from its reduced copy, then the same picture as a HAP Q file of its own.
cp -r "$work/config-3" "$work/config-4"
run 4 --open "$work/Show" --go 1
wait_for "$log" "GO: cue 1" 120 $pid || status=1
wid=$(main_window); setup_window "$wid"; outputs_tab "$wid"; sleep 3; frames "$wid" 6
import -window "$wid" "$out/copy-reduced-output.png"
stop $pid
if grep -q "Making" "$log"; then echo "FAILED: the reduced copy was made again"; status=1; fi
cp "$work/clip-hap.mov" "$work/Show/media/clip.mov"
point-clip "$work/Show" media/clip.mov "HAP Q"
run 5 --open "$work/Show" --go 1
wait_for "$log" "GO: cue 1" 120 $pid || status=1
wid=$(main_window); setup_window "$wid"; outputs_tab "$wid"; sleep 3; frames "$wid" 6
import -window "$wid" "$out/copy-hap-output.png"
stop $pid

# 4. A show never saved: the clip dropped on its cue list, its copy made in the settings
# folder's cache, then the first save.
read -r x0 y0 x1 y1 <<<"$(awk '$1 == "node" && $2 == 0 { print $3, $4, $5, $6 }' "$work/places-empty")"
dx=$(((x0 + x1) / 2)) dy=$(((y0 + y1) / 2))
run 6 --test-drop "$dx,$dy,60:$work/Show.orig/media/clip.mp4"
wait_for "$log" "--test-drop:" 120 $pid || status=1
wait_for "$log" "clip.mp4: playback copy ready (HAP Q, " 300 $pid || status=1
wid=$(main_window); setup_window "$wid"
echo "$work/Saved" >"$work/answer"
# File > Save: the show has no folder yet, so the folder is asked for.
read -r x y <<<"$(awk '$1 == "menu" && $2 == "File" { print $3, $4 }' "$work/places-empty")"
click "$wid" "$x" "$y"
read -r x y <<<"$(awk '$1 == "menu" && $2 == "Save" { print $3, $4 }' "$work/places-empty")"
click "$wid" "$x" "$y"
# The show names a file outside the new folder: the copy question, centred, its Save button
# where a 1600x1380 window draws it.
sleep 3; frames "$wid" 6
import -window "$wid" "$out/copies-first-save-question.png"
click "$wid" 589 750
wait_for "$log" "Playback copies for this show: " 120 $pid || status=1
frames "$wid" 6
import -window "$wid" "$out/copies-first-save.png"
stop $pid
grep -E "Making|playback copy ready|Playback copies|Saved|GO: cue|--test-drop" "$out"/copies-run-*.log
exit $status
SESSION
chmod +x "$work/session"
"$root/tools/with-xvfb.sh" "-screen 0 ${W}x1400x24 -noreset" "$work/session" "$work" "$exe" "$out" "$root"
