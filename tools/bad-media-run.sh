#!/usr/bin/env bash
# bad-media-run.sh VANEHOST [OUT]: a by-hand run of files that cannot play, as an operator meets
# them, under a virtual X server with a fresh settings folder: a saved show whose cues 1 to 5
# each hold one video that cannot play (an empty .mov, the first 100 kB of a real .mp4, a text
# file named .mov, a PNG named .mp4, a WAV named .mov) and whose cue 6 holds a real H.264 movie.
# Once FFmpeg has answered for every file, the cue list is photographed (OUT/bad-media-rows.png),
# then GO is pressed six times. The log goes to OUT/bad-media-run.log; the lines that matter are
# printed at the end. Not part of the test suite: it needs ffmpeg and xdotool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "$1")
out=$(realpath -m "${2:-$root/build/shots}")
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VH_AUDIO_BACKEND=null

show=$work/Bad
mkdir -p "$show/media" "$work/config"
ff() { ffmpeg -v error -nostdin -y "$@"; }
: >"$show/media/empty.mov"
ff -f lavfi -i testsrc2=size=640x360:rate=25:duration=2 -c:v libx264 -crf 0 "$work/whole.mp4"
head -c 100000 "$work/whole.mp4" >"$show/media/cut.mp4"
printf 'The running order, in words.\n' >"$show/media/notes.mov"
ff -f lavfi -i testsrc2=size=320x240 -frames:v 1 "$work/card.png"
cp "$work/card.png" "$show/media/card.mp4"
ff -f lavfi -i sine=frequency=440:duration=2 -f wav "$show/media/tone.mov"
ff -f lavfi -i testsrc2=size=640x360:rate=25:duration=4 -c:v libx264 -pix_fmt yuv420p "$show/media/good.mp4"
python3 - "$show" <<'PY'
import json, sys
folder = sys.argv[1]
def video(n, name):
    return {"at_end": "stop", "audio_channels": -1, "blend": "normal", "codec": "",
            "crop": {"bottom": 0.0, "left": 0.0, "right": 0.0, "top": 0.0}, "fade_in": 0.0, "fade_out": 0.0,
            "fade_out_all": -1.0, "file": "media/" + name, "file_length": 0.0, "fit": "fit", "fps": 0.0, "height": 0,
            "id": "%016x" % (0xb0 + n), "in": 0.0, "locked": False, "loop_crossfade": 0.0, "mute": False,
            "opacity": 1.0, "out": 0.0, "output": 0, "position": [0.0, 0.0], "rotation": 0.0, "scale": 1.0,
            "solo": False, "sound_db": 0.0, "sound_on": True, "speed": 1.0, "start": 0.0, "vamp": False,
            "vamp_end": 0.0, "vamp_start": 0.0, "width": 0}
def cue(n, name):
    return {"colour": "none", "duration": 0.0, "fade_out_all": -1.0, "follow": "none", "id": "%016x" % (0xc0 + n),
            "length_follows_files": True, "name": name, "notes": "", "number": str(n), "prewait": 0.0,
            "sounds": [], "trigger": "go", "until_stopped": False, "videos": [video(n, name)]}
names = ["empty.mov", "cut.mp4", "notes.mov", "card.mp4", "tone.mov", "good.mp4"]
show = {"audio": {"buffer_ms": 10.0, "device": ""}, "crossfade": 1.0,
        "cue_lists": [{"cues": [cue(n, name) for n, name in enumerate(names, 1)], "id": "00000000000000a1",
                       "name": "Main"}],
        "fade_out_all": 3.0, "format": "vanehost-show", "frame_rate": {"den": 1, "num": 60},
        "id": "00000000000000a2", "inputs": {"bindings": [], "osc": {"on": False, "port": 53000},
                                             "sacn": {"on": False}},
        "name": "Bad media", "outputs": [], "version": 1}
json.dump(show, open(folder + "/show.json", "w"), indent=2)
PY

cat >"$work/session" <<'SESSION'
#!/usr/bin/env bash
set -u
work=$1 exe=$2 out=$3 root=$4
log=$out/bad-media-run.log
status=0
wait_for() {  # TEXT SECONDS [COUNT]: until the log holds TEXT COUNT times
  local n=${3:-1}
  for _ in $(seq 1 $(($2 * 5))); do
    [ "$(grep -c -F -- "$1" "$log")" -ge "$n" ] && return 0
    kill -0 "$pid" 2>/dev/null || { echo "the program ended before: $1"; tail -20 "$log"; return 1; }
    sleep 0.2
  done
  echo "not seen in $2 s: $1"; tail -20 "$log"; return 1
}
frames() { "$root/tools/x-watch.py" frames "$1" "${2:-4}" 120 >/dev/null || true; }
XDG_CONFIG_HOME=$work/config "$exe" --open "$work/Bad" >"$log" 2>&1 & pid=$!
wait_for "good.mp4: playback copy ready" 300 || status=1
# FFmpeg has said of each bad file what it is (one error line each).
wait_for "[Convert] " 120 || true
for name in empty.mov cut.mp4 notes.mov card.mp4 tone.mov; do
  wait_for "$name: " 120 || status=1
done
wid=$(xdotool search --sync --onlyvisible --name "Cuevane" | head -1)
xdotool windowmove "$wid" 0 0 windowsize "$wid" 2200 1200
frames "$wid" 30
import -window "$wid" "$out/bad-media-rows.png"
# Cue 4 (the PNG named .mp4) selected: its card in the inspector; the Media panel's own page.
click() { xdotool mousemove --window "$wid" "$1" "$2"; frames "$wid" 2; xdotool click 1; frames "$wid" 6; }
click 330 380
frames "$wid" 10
click 1906 1052  # its video's row in the cue's card: the video card
frames "$wid" 20
import -window "$wid" "$out/bad-media-card.png"
click 189 826    # the Media tab, then its "In this show" page
click 130 872
frames "$wid" 10
import -window "$wid" "$out/bad-media-panel.png"
click 330 170
xdotool windowfocus "$wid" 2>/dev/null || true
xdotool mousemove --window "$wid" 800 450
for n in 1 2 3 4 5 6; do
  xdotool key --window "$wid" space
  wait_for "GO: cue $n " 60 || status=1
  frames "$wid" 6
done
frames "$wid" 30
import -window "$wid" "$out/bad-media-after-go.png"
kill -TERM "$pid" 2>/dev/null
wait "$pid" 2>/dev/null || true
grep -E "GO: cue|plays without|playback copy ready|\[Convert\] .*(empty|cut|notes|card|tone|good)" "$log"
exit $status
SESSION
chmod +x "$work/session"
"$root/tools/with-xvfb.sh" "-screen 0 2200x1200x24 -noreset" "$work/session" "$work" "$exe" "$out" "$root"
