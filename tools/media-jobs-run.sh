#!/usr/bin/env bash
# media-jobs-run.sh VANEHOST MAKE_DEMO_SHOW [OUT]: a by-hand run of the Media panel's jobs in the
# running program, as an operator would make them, under a virtual X server:
#   1. a saved show holding a 640x360 H.264 clip is opened and its HAP Q copy made;
#   2. on the Media panel's "In this show" page a designer's folder is imported ("Import a
#      folder…") and the show packaged ("Package Show…", the folder typed in its field); a
#      screenshot of the page is written to OUT/media-panel-in-this-show.png;
#   3. the package is opened from a fresh settings folder with --test-output 1:show --go 1: it
#      must play with no "Making" line (OUT/package-output.png shows its output) and quit with
#      no "Closing without saving" line, and every packaged file must be cmp-equal to its source;
#   4. the clip is moved and renamed, the show opened again and "Find missing files…" pointed at
#      the new folder: "Found 1 missing file in … (1 by content)." (the video card's "Find it…"
#      makes the same call; here the clip's HAP copy stands in, so the card shows the copy).
# Folders are answered by a stand-in zenity on PATH that prints what the script wrote for it.
# Clicks are at the places of the default layout of a 1600x900 window. OUT defaults to
# build/shots; the runs' logs are kept there as media-jobs-run1.log to media-jobs-run3.log. Not part of the test suite: it takes minutes and needs ffmpeg and xdotool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "$1")
maker=$(realpath "$2")
out=$(realpath -m "${3:-$root/build/shots}")
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

show=$work/Show
mkdir -p "$show/media" "$work/bin" "$work/Drive/clips/.cache" "$work/Drive/sound"
# The demo maker takes only a movie that plays as it is: it is given a HAP Q one, which is then
# replaced by the H.264 clip, and the show told so.
ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=20 -c:v hap -format hap_q \
  "$show/media/demo.mov"
ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 -c:a pcm_s16le \
  "$show/media/demo.wav"
"$maker" "$show" >/dev/null
ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=20 -c:v libx264 -pix_fmt yuv420p \
  "$show/media/demo.mov"
sed -i 's/"codec": "HAP Q"/"codec": "H.264"/' "$show/show.json"
ffmpeg -v error -y -f lavfi -i testsrc=size=320x180:rate=25:duration=2 -c:v libx264 -pix_fmt yuv420p \
  "$work/Drive/clips/intro.mp4"
ffmpeg -v error -y -f lavfi -i sine=frequency=660:sample_rate=48000:duration=1 "$work/Drive/sound/hit.wav"
echo "thumbs" >"$work/Drive/clips/.cache/thumbs.db"
echo "notes" >"$work/Drive/.DS_Store"

# The stand-in picker: prints the folder in $work/answer, or nothing (cancelled) when it is empty.
"$root/tools/stand-in-zenity.sh" "$work/bin" "$work/answer"
: >"$work/answer"

cat >"$work/session" <<'SESSION'
#!/usr/bin/env bash
set -u
work=$1; exe=$2; out=$3; root=$4
export PATH=$work/bin:$PATH VH_AUDIO_BACKEND=null
# A sanitizer build's leak check at exit takes minutes on this program: off for these runs.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
# Waits up to N seconds for a line in the log; fails when the program ended first.
wait_for() {
  local log=$1 text=$2 seconds=$3 pid=$4
  for _ in $(seq 1 $((seconds * 5))); do
    grep -q -F -- "$text" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || { echo "the program ended before: $text"; tail -20 "$log"; return 1; }
    sleep 0.2
  done
  echo "not seen in ${seconds} s: $text"; tail -20 "$log"; return 1
}
# A click the interface sees even at a few frames a second: the button is held for a while.
click() { xdotool mousemove "$1" "$2"; sleep 0.7; xdotool mousedown 1; sleep 1.6; xdotool mouseup 1; sleep 1; }
window() {
  local wid
  wid=$(timeout 120 xdotool search --sync --name "Cuevane" | head -1)
  xdotool windowmove "$wid" 0 0 windowsize "$wid" 1600 900
  "$root/tools/x-watch.py" frames "$wid" 10 120 >/dev/null || true
  echo "$wid"
}
media_page() {
  click 189 623   # the Media tab of the lower dock
  click 131 668   # "In this show"
  xdotool mousemove 500 800
  for _ in 1 2 3; do xdotool click 5; sleep 0.4; done   # down to the Import a folder section
  sleep 1
}
# To the end of the page, where the Package Show section stands above the Playback copies one.
page_end() {
  xdotool mousemove 500 800
  for _ in 1 2 3 4 5 6 7 8 9 10; do xdotool click 5; sleep 0.3; done
  sleep 1
}
stop() { kill -TERM "$1" 2>/dev/null; wait "$1" 2>/dev/null || true; }

# 1 and 2: the copy, the import, the package.
mkdir -p "$work/config"
log=$work/run1.log
XDG_CONFIG_HOME=$work/config "$exe" --open "$work/Show" >"$log" 2>&1 & pid=$!
wait_for "$log" "playback copy ready" 240 $pid || exit 1
wid=$(window)
media_page
echo "$work/Drive" >"$work/answer"
click 97 718    # "Import a folder…"
wait_for "$log" "Imported " 120 $pid || exit 1
: >"$work/answer"
sleep 2
import -window "$wid" "$out/media-panel-import-done.png"
page_end
click 94 688    # "Package Show…": the picker is cancelled, the typed-folder field opens
sleep 2
page_end
import -window "$wid" "$work/field.png"
# The field stands above the Playback copies section: its left part takes the click, "Package"
# stands right.
click 400 691
# Slowly: at a few frames a second the interface takes about one key a frame, and a click sent
# before the last key would package into a folder cut short.
xdotool type --delay 400 "$work/Package"
sleep 45
import -window "$wid" "$work/typed.png"
click 1007 691  # "Package"
wait_for "$log" "Show packaged:" 240 $pid || { cp "$work/field.png" "$work/typed.png" "$out/" 2>/dev/null; exit 1; }
# The lower dock made taller by its splitter, so the page shows whole: then photographed.
xdotool mousemove 500 598; sleep 0.5; xdotool mousedown 1; sleep 0.5
xdotool mousemove 500 420; sleep 0.5; xdotool mousemove 500 300; sleep 0.8; xdotool mouseup 1
xdotool mousemove 500 800
for _ in 1 2 3 4 5 6 7 8 9 10; do xdotool click 4; sleep 0.3; done   # back to the top of the page
sleep 2
import -window "$wid" "$out/media-panel-in-this-show.png"
stop $pid
grep -E "Making|playback copy ready|Imported |Show packaged" "$log"

# Every packaged file equals its source, before anything opens the package.
pkg=$work/Package
status=0
while IFS= read -r -d '' file; do
  rel=${file#"$pkg"/}
  case $rel in
    show.json) continue ;;
    media/*) src=$work/Show/media/${rel#media/} ;;
    *) src=$work/Show/$rel ;;
  esac
  if cmp -s "$file" "$src"; then echo "same: $rel"; else echo "DIFFERS: $rel"; status=1; fi
done < <(find "$pkg" -type f -print0 | sort -z)
echo $status >"$work/status"

# 3: the package on a fresh settings folder.
mkdir -p "$work/config2"
log2=$work/run2.log
XDG_CONFIG_HOME=$work/config2 "$exe" --open "$work/Package" --test-output 1:show --go 1 >"$log2" 2>&1 & pid=$!
wait_for "$log2" "GO: cue 1" 240 $pid || exit 1
sleep 3
import -window root "$out/package-output.png"   # the output window covers the screen
stop $pid
grep -E "Playback copies|GO: cue|Making|Closing without saving" "$log2"
if grep -q "Making" "$log2"; then echo "FAILED: the package made a playback copy again"; echo 1 >"$work/status"; fi
# Opened and untouched, the package stays saved: quitting neither asks nor autosaves.
if grep -q "Closing without saving" "$log2"; then echo "FAILED: the opened package reads as changed"; echo 1 >"$work/status"; fi

# 4: the clip moved and renamed, found by its content.
mkdir -p "$work/Moved/deeper"
mv "$work/Show/media/demo.mov" "$work/Moved/deeper/renamed.mov"
log3=$work/run3.log
XDG_CONFIG_HOME=$work/config "$exe" --open "$work/Show" >"$log3" 2>&1 & pid=$!
sleep 5
wid=$(window)
# The lower dock keeps the height the first run gave it: the tab and the page stand higher.
click 189 324   # the Media tab
click 131 370   # "In this show"
sleep 2
import -window "$wid" "$work/missing.png"
echo "$work/Moved" >"$work/answer"
# "Find missing files…", under the missing count: the first search finds the renamed clip still
# being read; once its fingerprint is known, the second finds it by content.
click 110 587
wait_for "$log3" "Fingerprint of renamed.mov found" 120 $pid || { cp "$work/missing.png" "$out/"; exit 1; }
sleep 2
click 110 587
wait_for "$log3" "Found 1 missing file" 120 $pid || { cp "$work/missing.png" "$out/"; exit 1; }
grep -F "Found " "$log3"
stop $pid
SESSION
chmod +x "$work/session"
"$root/tools/with-xvfb.sh" "-screen 0 1600x900x24" "$work/session" "$work" "$exe" "$out" "$root" || true
# The three runs' logs are kept beside the screenshots.
for n in 1 2 3; do [ -f "$work/run$n.log" ] && cp "$work/run$n.log" "$out/media-jobs-run$n.log"; done

exit $(cat "$work/status" 2>/dev/null || echo 1)
