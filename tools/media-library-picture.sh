#!/usr/bin/env bash
# media-library-picture.sh VANEHOST LAYOUT_PROBE [OUT_FOLDER]: the Media panel as an operator
# meets it, in the running program under Xvfb on lavapipe. By-hand run, not part of the tests.
#   Run 1: a show whose cues use a HAP Q movie and an H.264 clip is opened; while the clip's
#   playback copy is being made, the "In this show" page is photographed
#   (media-in-this-show.png: a Ready row, a "Making copy NN%" row, the pills, the FFmpeg line).
#   On the Library page a designer's folder made by ffmpeg (a PNG, a JPEG, a HAP Q movie, an
#   H.264 movie, a WAV) is added with "+ Add folder…" (a stand-in zenity on PATH answers the
#   folder picker) and chosen; media-library.png shows a thumbnail for each picture and movie, the
#   WAV's waveform and the "in use" marks. The HAP Q movie's row is dragged onto cue 2, which
#   must make one "Add video" step; the show is saved and show.json checked.
#   Run 2: --test-drop of two files onto the panel copies them into the show's media folder.
# Every place clicked comes from the layout probe, by name. Clicks hold the button down across
# frames of the program: the interface samples the mouse once a frame.
#   tools/media-library-picture.sh build/release/vanehost build/test/tests/ui/ui_layout_probe build/shots
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "$1")
probe=$(realpath "$2")
out=$(realpath -m "${3:-$root/build/shots}")
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export VH_AUDIO_BACKEND=null ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

drive=$tmp/Designer-drive
show=$tmp/show
mkdir -p "$drive" "$show/media" "$tmp/bin"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@" || { echo "FAIL: ffmpeg $*"; exit 1; }; }
ff -f lavfi -i testsrc2=size=640x360 -frames:v 1 "$drive/still.png"
ff -f lavfi -i "smptebars=size=800x600" -frames:v 1 "$drive/photo.jpg"
ff -f lavfi -i "testsrc=size=1280x720:rate=25:duration=4" -c:v hap -format hap_q "$drive/hapq.mov"
ff -f lavfi -i "mandelbrot=size=640x360:rate=25" -t 4 -c:v libx264 -pix_fmt yuv420p "$drive/h264.mov"
ff -f lavfi -i "sine=frequency=330:duration=6" -af "volume='0.2+0.8*abs(sin(t))':eval=frame" -ar 48000 "$drive/tone.wav"
ff -f lavfi -i "testsrc2=size=640x360:rate=25:duration=6" -c:v hap -format hap_q "$show/media/loop.mov"
# Long enough that its playback copy is still being made when the page is photographed.
ff -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=90" -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  "$show/media/clip.mp4"
"$probe" write-library-show "$show" "$drive" || { echo "FAIL: the probe could not write the show"; exit 1; }

# The stand-in folder picker: prints the folder in $tmp/answer.
"$root/tools/stand-in-zenity.sh" "$tmp/bin" "$tmp/answer"
echo "$drive" >"$tmp/answer"

W=1600 H=1500
"$probe" "$W" "$H" 1 "" 0 "$show" 1 "" "library:$drive" >"$tmp/places" 2>"$tmp/probe.err" ||
  { echo "FAIL: the probe"; cat "$tmp/probe.err"; exit 1; }
place() {  # place WORDS...: "x y" of the probe's line that begins with WORDS
  awk -v key="$*" 'index($0, key " ") == 1 { n = split($0, f, " "); print f[n - 1], f[n]; exit }' "$tmp/places"
}
for key in "tab Media" "media page In_this_show" "media page Library" "library add-folder" \
  "library source Designer-drive" "library row hapq.mov" "cue 2"; do
  [ -n "$(place "$key")" ] || { echo "FAIL: the probe gave no place for \"$key\""; cat "$tmp/places"; exit 1; }
done
read -r mx my mw mh < <(awk '$1 == "window" && $2 == "Media" { print $3, $4, $5, $6 }' "$tmp/places")
cp "$tmp/places" "$out/media-library-places.txt"

cat >"$tmp/common" <<COMMON
log=\$1
frames() { "$root/tools/x-watch.py" frames "\$wid" "\$1" 120 >/dev/null || true; }
wait_for() {  # wait_for TEXT SECONDS
  for _ in \$(seq 1 \$((\$2 * 10))); do
    grep -q -F -- "\$1" "\$log" && return 0
    kill -0 \$pid 2>/dev/null || { echo "the program ended before: \$1" >>"$tmp/problems"; return 1; }
    sleep 0.1
  done
  echo "not seen in \$2 s: \$1" >>"$tmp/problems"; return 1
}
# A click the interface sees at any frame rate: pointer there for two frames, button held for two.
click() { xdotool mousemove --window "\$wid" \$1 \$2; frames 2; xdotool mousedown 1; frames 2; xdotool mouseup 1; frames 2; }
# The pointer off the panels, so no tooltip covers what is photographed.
away() { xdotool mousemove --window "\$wid" $((W - 60)) $((H - 120)); frames 3; }
window() {
  wid=\$(timeout 60 xdotool search --sync --name Cuevane | head -1)
  xdotool windowmove "\$wid" 0 0 windowsize "\$wid" $W $H
  frames 6
}
COMMON

cat >"$tmp/session" <<SESSION
#!/usr/bin/env bash
export PATH=$tmp/bin:\$PATH XDG_CONFIG_HOME=$tmp/config
"$exe" --open "$show" --frames 40000 >"$tmp/run.log" 2>&1 & pid=\$!
. "$tmp/common" "$tmp/run.log"
wait_for "[App] Ready." 120 || exit 0
window
click $(place "tab Media")
# The clip's playback copy under way: the show's files with their states.
wait_for "[Convert] clip.mp4 (" 180
click $(place "media page In_this_show")
away
frames 20
sleep 2
frames 4
import -window "\$wid" "$out/media-in-this-show.png"
click $(place "media page Library")
click $(place "library add-folder")
wait_for "Library: added $drive." 60
frames 4
click $(place "library source Designer-drive")
away
# Thumbnails come from the worker (the H.264 one from an ffmpeg still), the waveform from its reader.
frames 30
sleep 8
frames 10
import -window "\$wid" "$out/media-library.png"
# The HAP Q movie's row dragged onto cue 2 of the cue list.
read -r fx fy <<<"$(place "library row hapq.mov")"
read -r tx ty <<<"$(place "cue 2")"
xdotool mousemove --window "\$wid" \$fx \$fy; frames 2
xdotool mousedown 1; frames 2
for step in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove --window "\$wid" \$(( fx + step * (tx - fx) / 10 )) \$(( fy + step * (ty - fy) / 10 ))
  frames 2
done
frames 2
import -window "\$wid" "$out/media-library-drag.png"
xdotool mouseup 1
frames 4
wait_for "hapq.mov added to" 30
xdotool keydown ctrl; frames 1; xdotool keydown s; frames 2; xdotool keyup s; xdotool keyup ctrl
wait_for "[Show] Saved" 30
kill -TERM \$pid 2>/dev/null
wait \$pid
SESSION
chmod +x "$tmp/session"
"$root/tools/with-xvfb.sh" "-screen 0 ${W}x${H}x24" "$tmp/session"
cp "$tmp/run.log" "$out/media-library-run.log"
grep -F "Library: added $drive." "$tmp/run.log" || fail "the folder was not added with \"+ Add folder…\""
added=$(grep -c -F "[Video] Added video hapq.mov" "$tmp/run.log")
[ "$added" = 1 ] || fail "\"Added video hapq.mov\" logged $added time(s), not once"
grep -F "hapq.mov added to" "$tmp/run.log" || fail "the drop did not reach a cue"
python3 - "$show/show.json" "$drive/hapq.mov" <<'CHECK' || fail "show.json: cue 2 does not hold the dragged movie alone"
import json, sys
cues = json.load(open(sys.argv[1]))["cue_lists"][0]["cues"]
two = [c for c in cues if c.get("number") == "2"]
assert len(cues) == 3, "a new cue was made"
files = [v.get("file") for v in two[0].get("videos", [])]
assert files == [sys.argv[2]], files
print("show.json: cue 2 plays", files[0])
CHECK

# Run 2: two files dropped on the panel, with the Media tab chosen before the drop's frame.
drop_x=$((mx + mw / 2)) drop_y=$((my + mh / 2))
cat >"$tmp/session2" <<SESSION
#!/usr/bin/env bash
export XDG_CONFIG_HOME=$tmp/config2
"$exe" --open "$show" --frames 40000 --test-drop "$drop_x,$drop_y,600:$drive/still.png|$drive/tone.wav" >"$tmp/run2.log" 2>&1 & pid=\$!
. "$tmp/common" "$tmp/run2.log"
wait_for "[App] Ready." 120 || exit 0
window
click $(place "tab Media")
wait_for "file(s) copied into the show's media folder." 240
# The show's media folder is listed again within 10 s: the copies join the table.
away
sleep 11
frames 6
import -window "\$wid" "$out/media-drop.png"
kill -TERM \$pid 2>/dev/null
wait \$pid
SESSION
chmod +x "$tmp/session2"
"$root/tools/with-xvfb.sh" "-screen 0 ${W}x${H}x24" "$tmp/session2"
cp "$tmp/run2.log" "$out/media-drop-run.log"
grep -F "Library: 2 dropped files going into the show's media folder." "$tmp/run2.log" || fail "no drop line"
grep -F "Add to the Library: 2 file(s) copied into the show's media folder." "$tmp/run2.log" || fail "no copy line"
for f in still.png tone.wav; do cmp -s "$drive/$f" "$show/media/$f" || fail "$f was not copied whole"; done
[ -f "$tmp/problems" ] && fail "$(cat "$tmp/problems")"
[ "$failures" -eq 0 ] && echo "PASS" || { echo "$failures failure(s)"; exit 1; }
