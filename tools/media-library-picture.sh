#!/usr/bin/env bash
# media-library-picture.sh VANEHOST LAYOUT_PROBE [OUT_FOLDER]: the Media panel as an operator
# meets it, under Xvfb on lavapipe. A designer's folder made by ffmpeg (a PNG, a JPEG, a HAP Q
# movie, an H.264 movie, a WAV) is dropped on the panel and becomes a library folder; a
# screenshot of the Library page (media-library.png) shows its thumbnails, the WAV's waveform and
# the "in use" marks; the "In this show" page (media-in-this-show.png) shows a Ready row and a
# "Making copy NN%" row with the pills and the FFmpeg line. A second run drops two files on the
# panel and checks the two log lines of the copy. By-hand run, not part of the tests.
#   tools/media-library-picture.sh build/test/vanehost build/test/tests/ui/ui_layout_probe build/shots
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "$1")
probe=$(realpath "$2")
out=$(realpath -m "${3:-$root/build/shots}")
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export VH_AUDIO_BACKEND=null XDG_CONFIG_HOME=$tmp/config
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

drive=$tmp/Designer-drive
show=$tmp/show
mkdir -p "$drive" "$show/media" "$XDG_CONFIG_HOME"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@" || { echo "FAIL: ffmpeg $*"; exit 1; }; }
ff -f lavfi -i testsrc2=size=640x360 -frames:v 1 "$drive/still.png"
ff -f lavfi -i "smptebars=size=800x600" -frames:v 1 "$drive/photo.jpg"
ff -f lavfi -i "testsrc=size=1280x720:rate=25:duration=4" -c:v hap -format hap_q "$drive/hapq.mov"
ff -f lavfi -i "mandelbrot=size=640x360:rate=25" -t 4 -c:v libx264 -pix_fmt yuv420p "$drive/h264.mov"
ff -f lavfi -i "sine=frequency=330:duration=6" -af "volume='0.2+0.8*abs(sin(t))':eval=frame" -ar 48000 "$drive/tone.wav"
ff -f lavfi -i "testsrc2=size=640x360:rate=25:duration=6" -c:v hap -format hap_q "$show/media/loop.mov"
ff -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=60" -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$show/media/clip.mp4"
"$probe" write-library-show "$show" "$drive" || { echo "FAIL: the probe could not write the show"; exit 1; }

W=1600 H=1300
"$probe" "$W" "$H" 1 >"$tmp/places"
tab=$(awk '$1 == "tab" && $2 == "Media" { print $3, $4 }' "$tmp/places")
read -r mx my mw mh < <(awk '$1 == "window" && $2 == "Media" { print $3, $4, $5, $6 }' "$tmp/places")
[ -n "$tab" ] && [ -n "${mx:-}" ] || { echo "FAIL: no Media tab found by the probe"; cat "$tmp/places"; exit 1; }
drop_x=$((mx + mw / 2)) drop_y=$((my + mh / 2))

cat >"$tmp/session" <<SESSION
#!/usr/bin/env bash
log=$tmp/run.log
# The drop comes at frame 400: by then the Media tab has been clicked.
"$exe" --open "$show" --frames 30000 --test-drop "$drop_x,$drop_y,400:$drive" >"\$log" 2>&1 & pid=\$!
wait_for() { for _ in \$(seq 1 1200); do grep -q -F -- "\$1" "\$log" && return 0; sleep 0.1; done; return 1; }
wait_for "[App] Ready." || echo "never ready" >>"$tmp/problems"
wid=\$(timeout 60 xdotool search --sync --name Cuevane | head -1)
xdotool windowsize "\$wid" $W $H
"$root/tools/x-watch.py" frames "\$wid" 4 120 || true
# Press and release in frames of their own: the interface samples the button once a frame.
click() { xdotool mousemove --window "\$wid" \$1 \$2 mousedown 1; "$root/tools/x-watch.py" frames "\$wid" 2 60 || true
          xdotool mouseup 1; "$root/tools/x-watch.py" frames "\$wid" 2 60 || true; }
click $tab
wait_for "Library: added" || echo "the folder was not added" >>"$tmp/problems"
# The added folder's row, under the show's own media folder's.
"$root/tools/x-watch.py" frames "\$wid" 4 120 || true
click \$(( $mx + 90 )) \$(( $my + 185 ))
# Thumbnails come from the worker and the ffmpeg stills; the waveform from its reader.
"$root/tools/x-watch.py" frames "\$wid" 60 120 || true
sleep 6
"$root/tools/x-watch.py" frames "\$wid" 20 120 || true
import -window "\$wid" "$out/media-library.png"
# A row dragged onto cue 2 of the cue list.
row_x=\$(( $mx + 190 + 160 )) row_y=\$(( $my + 130 ))
xdotool mousemove --window "\$wid" \$row_x \$row_y mousedown 1
for step in 1 2 3 4 5 6 7 8; do
  xdotool mousemove --window "\$wid" \$(( row_x - step * (row_x - ${CUE2_X:-250}) / 8 )) \$(( row_y - step * (row_y - ${CUE2_Y:-240}) / 8 ))
  "$root/tools/x-watch.py" frames "\$wid" 2 30 || true
done
xdotool mouseup 1
"$root/tools/x-watch.py" frames "\$wid" 6 60 || true
# The other page: the show's files with their states.
in_show_x=\$(( $mx + 110 )) in_show_y=\$(( $my + 40 ))
click \$in_show_x \$in_show_y
wait_for "playback copy" || true
"$root/tools/x-watch.py" frames "\$wid" 30 120 || true
import -window "\$wid" "$out/media-in-this-show.png"
kill -TERM \$pid 2>/dev/null
wait \$pid
SESSION
chmod +x "$tmp/session"
"$root/tools/with-xvfb.sh" "-screen 0 ${W}x${H}x24" "$tmp/session"
[ -f "$tmp/problems" ] && fail "$(cat "$tmp/problems")"
grep -F "Library: added" "$tmp/run.log" || fail "no library folder added"
grep -F "Add video" "$tmp/run.log" || echo "note: no \"Add video\" line in the log (the drag may have missed cue 2)"
cp "$tmp/run.log" "$out/media-library-run.log"

# Two files dropped on the panel: copied into the show's media folder.
cat >"$tmp/session2" <<SESSION
#!/usr/bin/env bash
log=$tmp/run2.log
"$exe" --open "$show" --frames 30000 --test-drop "$drop_x,$drop_y,400:$drive/still.png|$drive/tone.wav" >"\$log" 2>&1 & pid=\$!
wait_for() { for _ in \$(seq 1 1200); do grep -q -F -- "\$1" "\$log" && return 0; sleep 0.1; done; return 1; }
wait_for "[App] Ready." || echo "never ready" >>"$tmp/problems2"
wid=\$(timeout 60 xdotool search --sync --name Cuevane | head -1)
xdotool windowsize "\$wid" $W $H
"$root/tools/x-watch.py" frames "\$wid" 4 120 || true
xdotool mousemove --window "\$wid" $tab mousedown 1; "$root/tools/x-watch.py" frames "\$wid" 2 60 || true
xdotool mouseup 1
wait_for "file(s) copied into the show's media folder." || echo "no copy line" >>"$tmp/problems2"
kill -TERM \$pid 2>/dev/null
wait \$pid
SESSION
chmod +x "$tmp/session2"
"$root/tools/with-xvfb.sh" "-screen 0 ${W}x${H}x24" "$tmp/session2"
[ -f "$tmp/problems2" ] && fail "$(cat "$tmp/problems2")"
grep -F "Library: 2 dropped files going into the show's media folder." "$tmp/run2.log" || fail "no drop line"
grep -F "Add to the Library: 2 file(s) copied into the show's media folder." "$tmp/run2.log" || fail "no copy line"
cp "$tmp/run2.log" "$out/media-drop-run.log"
[ "$failures" -eq 0 ] && echo "PASS" || { echo "$failures failure(s)"; exit 1; }
