#!/usr/bin/env bash
# The cue list as an operator meets it, under Xvfb on lavapipe: a show of a HAP Q clip and a
# tone in two cues, GO on cue 1 and a screenshot of the list playing; then two sound files
# dropped on the top quarter of cue 2's row and the show saved: show.json has a new cue before
# cue 2, named after the first file, holding both sounds; then, on a 1280 x 720 screen, names of
# 16 letters, numbers of up to six characters and "Media file can't play" read whole.
# Usage: cue_list_xvfb.sh VANEHOST CUE_LIST_PROBE [PRELOAD] [SCREENSHOT_FOLDER]
set -uo pipefail
exe=$1
probe=$2
preload=${3:-}
shots=${4:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export VH_AUDIO_BACKEND=null VH_VULKAN_VALIDATION=1 XDG_CONFIG_HOME=$tmp/config
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "$shots" ] && mkdir -p "$shots"
# Helpers as programs, so that every shell under the X server finds them.
mkdir -p "$tmp/bin"
cat >"$tmp/bin/run_vanehost" <<WRAP
#!/usr/bin/env bash
if [ -n "$preload" ]; then exec env LD_PRELOAD="$preload" "$exe" "\$@"; else exec "$exe" "\$@"; fi
WRAP
cat >"$tmp/bin/wait_for" <<'WRAP'
#!/usr/bin/env bash
# wait_for LOG TEXT [SECONDS]: up to 90 s (or SECONDS) for the text to show in the log.
for _ in $(seq 1 $(( ${3:-90} * 10 ))); do grep -q -F -- "$2" "$1" && exit 0; sleep 0.1; done
exit 1
WRAP
chmod +x "$tmp/bin/run_vanehost" "$tmp/bin/wait_for"
root=$(cd "$(dirname "$0")/../../.." && pwd)
# frames WINDOW [COUNT]: until the window has drawn a few more frames, so the program has taken
# in what came before and drawn it, however slowly a busy machine runs it.
cat >"$tmp/bin/frames" <<WRAP
#!/usr/bin/env bash
exec "$root/tools/x-watch.py" frames "\$1" "\${2:-4}" 120
WRAP
chmod +x "$tmp/bin/frames"
export PATH=$tmp/bin:$PATH

show=$tmp/show
mkdir -p "$show/media" "$tmp/drop"
ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=30 -c:v hap -format hap_q "$show/media/clip.mov" ||
  fail "ffmpeg could not make the HAP Q clip"
ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=30 -c:a pcm_s16le "$show/media/tone.wav" ||
  fail "ffmpeg could not make the tone"
for name in "Thunder Roll" rain; do
  ffmpeg -v error -y -f lavfi -i sine=frequency=220:sample_rate=48000:duration=3 -c:a pcm_s16le "$tmp/drop/$name.wav"
done
"$probe" make "$show" || fail "the show could not be made"
cp "$show/show.json" "$tmp/show.json.orig"

xvfb() { "$root/tools/with-xvfb.sh" "-screen 0 2560x1440x24 -noreset" "$@"; }

# 1. GO on cue 1, and a look at the list while it plays.
cat >"$tmp/playing.sh" <<'RUN'
log=$1; shot=$2; show=$3
run_vanehost --open "$show" --go 1 --frames 100000 >"$log" 2>&1 & pid=$!
wid=$(timeout 60 xdotool search --sync --name Cuevane | head -1)
# The list a few frames after GO, its cue 1 running.
wait_for "$log" "--go: pressed GO 1 time(s)." && frames "$wid" 6 && import -window "$wid" "$shot"
kill -TERM "$pid"
wait "$pid"
RUN
xvfb bash "$tmp/playing.sh" "$tmp/playing.log" "$tmp/cue_list_playing.png" "$show" || fail "the GO run exited $?"
grep -q -F -- "--go: pressed GO 1 time(s)." "$tmp/playing.log" || fail "GO was never pressed"
grep -q "\[Validation\]" "$tmp/playing.log" && fail "validation messages: $(grep -m3 '\[Validation\]' "$tmp/playing.log")"
grep -q "ERROR" "$tmp/playing.log" && fail "errors: $(grep -m3 ERROR "$tmp/playing.log")"
if [ -f "$tmp/cue_list_playing.png" ]; then
  [ -n "$shots" ] && cp "$tmp/cue_list_playing.png" "$shots/"
else
  fail "no screenshot of the playing list"
fi

# 2. Two sounds dropped on the top quarter of cue 2's row, then saved.
"$probe" rows 1600 900 1 "$show" >"$tmp/rows"
read -r _ _ x0 y0 x1 y1 <<<"$(awk '$1 == "row" && $2 == 1' "$tmp/rows")"
read -r _ _ fx fy <<<"$(awk '$1 == "menu" && $2 == "File"' "$tmp/rows")"
read -r _ _ sx sy <<<"$(awk '$1 == "menu" && $2 == "Save"' "$tmp/rows")"
if [ -z "${y0:-}" ]; then
  fail "the probe found no row for cue 2"
else
  dx=$(( (x0 + x1) / 2 )); dy=$(( y0 + (y1 - y0) / 8 ))
  export dx dy fx fy sx sy
  cat >"$tmp/drop.sh" <<'RUN'
log=$1; show=$2; a=$3; b=$4
run_vanehost --open "$show" --test-drop "$dx,$dy,30:$a|$b" --frames 100000 >"$log" 2>&1 & pid=$!
wid=$(timeout 60 xdotool search --sync --name Cuevane | head -1)
xdotool mousemove --window "$wid" "$dx" "$dy"
wait_for "$log" "--test-drop:" && frames "$wid"
xdotool windowfocus --sync "$wid" 2>/dev/null; xdotool key --window "$wid" ctrl+s
if ! wait_for "$log" "[Show] Saved" 5; then
  # Without the keyboard shortcut, File > Save.
  xdotool mousemove --window "$wid" "$fx" "$fy" click 1; frames "$wid"
  xdotool mousemove --window "$wid" "$sx" "$sy" click 1
  wait_for "$log" "[Show] Saved"
fi
kill -TERM "$pid"
wait "$pid"
RUN
  xvfb bash "$tmp/drop.sh" "$tmp/drop.log" "$show" "$tmp/drop/Thunder Roll.wav" "$tmp/drop/rain.wav" ||
    fail "the drop run exited $?"
  grep -q "\[Show\] Saved" "$tmp/drop.log" || fail "the show was not saved after the drop"
  /usr/bin/python3 - "$show/show.json" <<'PY' || fail "show.json does not hold the dropped cue where it belongs"
import json, sys
show = json.load(open(sys.argv[1]))
lists = show.get("cue_lists") or show.get("lists") or []
cues = lists[0]["cues"] if lists else show["cues"]
names = [c.get("name") for c in cues]
assert names == ["Clip", "Thunder Roll", "Tone"], names
sounds = [s["file"] for s in cues[1].get("sounds", [])]
assert len(sounds) == 2 and sounds[0].endswith("Thunder Roll.wav") and sounds[1].endswith("rain.wav"), sounds
PY
fi

# 3. On a 1280 x 720 screen, four cues with names of 16 letters and numbers of up to six
# characters, cue 1001 playing a file that is no movie: the names, the numbers and its "Media file
# can't play" read whole. The program prints each text it cuts (VH_CUT_TEXTS): none of them is
# among those, and cue 13's long name, in the Timeline's title of its section, is.
names=$tmp/names
mkdir -p "$names/media"
echo "not a movie" >"$names/media/broken.mov"
"$probe" make-names "$names" || fail "the names show could not be made"
cat >"$tmp/names.sh" <<'RUN'
log=$1; shot=$2; show=$3
# A computer of its own: no layout saved by the runs before, on their larger screen.
XDG_CONFIG_HOME=$show.config VH_CUT_TEXTS=1 run_vanehost --open "$show" --frames 100000 >"$log" 2>&1 & pid=$!
wid=$(timeout 60 xdotool search --sync --name Cuevane | head -1)
# The copy that cannot be made comes back to the list within a few frames.
wait_for "$log" "[Convert] broken.mov: " && frames "$wid" 8 && import -window "$wid" "$shot"
kill -TERM "$pid"
wait "$pid"
RUN
"$root/tools/with-xvfb.sh" "-screen 0 1280x720x24 -noreset" bash "$tmp/names.sh" "$tmp/names.log" \
  "$tmp/cue_list_1280x720.png" "$names" || fail "the 1280 x 720 run exited $?"
grep -q "Interface window 1280 x 720" "$tmp/names.log" || fail "the window is not 1280 x 720"
grep -q -F "[Convert] broken.mov: " "$tmp/names.log" || fail "broken.mov was never found to be no movie"
for text in "Opening overture" "Interval musicAB" "Abcdefghijklmnop" "Curtain call ABC" 1 1001 101.5 12.125 \
  "Media file can't play"; do
  cut=$(grep -F "cut text \"$text\" " "$tmp/names.log" | head -1)
  [ -z "$cut" ] || fail "not whole at 1280 x 720: $cut"
done
# Cue 13's title in the Timeline's Show view is cut: the program does tell what it cuts.
grep -q -F 'cut text "GO 13 · A cue name far too long' "$tmp/names.log" || fail "cue 13's long title was not told as cut"
grep ERROR "$tmp/names.log" | grep -v -F "[Convert] broken.mov: " | grep -q . &&
  fail "errors: $(grep ERROR "$tmp/names.log" | grep -v -F "[Convert] broken.mov: " | head -3)"
[ -f "$tmp/cue_list_1280x720.png" ] && [ -n "$shots" ] && cp "$tmp/cue_list_1280x720.png" "$shots/"

if [ "$failures" != 0 ]; then
  for f in playing drop names; do echo "--- $f.log"; tail -n 40 "$tmp/$f.log" 2>/dev/null; done
  exit 1
fi
echo "cue list under Xvfb: all checks passed"
