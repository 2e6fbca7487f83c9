#!/usr/bin/env bash
# flatten-package-run.sh VANEHOST [OUT]: a by-hand run of a locked cue's flattened picture going
# to another computer, under a virtual X server, as an operator does it:
#   1. a saved show whose cue 1 locks three HAP Q layers and whose cue 2 plays an H.264 movie from
#      outside the show folder, with Output 1 set up on the one display (the interface's, so it
#      waits for Go live and never goes live) is opened with a settings folder of its own: the
#      cue is flattened before Go live and the movie gets its playback copy; a cue is added
#      (Ctrl+N) and the show saved (Ctrl+S), then saved as a new folder with its media copied in
#      (Ctrl+Shift+S, the copy question answered Save), then packaged from the Media panel;
#   2. the package is opened with a fresh settings folder, as on another computer: the locked
#      cue plays the packaged run at once, with nothing rendered (OUT/flatten-package-playing.png).
# Meanwhile every file over 1 MB that appears in one of the show folders is checked against what
# the show's own media explain (media files, playback copies, flattened blocks and runs): any
# other is reported. The logs go to OUT/flatten-package-run-N.log; the lines that matter are
# printed at the end. Not part of the test suite: it takes minutes and needs ffmpeg and xdotool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "$1")
out=$(realpath -m "${2:-$root/build/shots}")
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VH_AUDIO_BACKEND=null

show=$work/Show
mkdir -p "$show/media" "$work/outside" "$work/SavedAs"
for m in a:smptebars b:rgbtestsrc c:pal75bars; do
  ffmpeg -v error -nostdin -y -f lavfi -i "${m#*:}=size=640x360:rate=5:duration=20" -c:v hap -format hap_q \
    "$show/media/${m%%:*}.mov"
done
ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=6 -c:v libx264 -pix_fmt yuv420p \
  -b:v 4M "$work/outside/clip.mp4"
python3 - "$show" "$work/outside/clip.mp4" <<'PY'
import json, sys
folder, clip = sys.argv[1], sys.argv[2]
# The facts a file dropped on a cue records (the clip's are learned from its copy).
def video(n, file, codec, opacity):
    hap = codec.startswith("HAP")
    return {"at_end": "stop", "audio_channels": 0, "blend": "normal", "codec": codec,
            "crop": {"bottom": 0.0, "left": 0.0, "right": 0.0, "top": 0.0}, "fade_in": 0.0, "fade_out": 0.0,
            "fade_out_all": -1.0, "file": file, "file_length": 20.0 if hap else 0.0, "fit": "stretch",
            "fps": 5.0 if hap else 0.0, "height": 360 if hap else 0,
            "id": "%016x" % (0xa0 + n), "in": 0.0, "locked": False, "loop_crossfade": 0.0, "mute": False,
            "opacity": opacity, "out": 0.0, "output": 0, "position": [0.0, 0.0], "rotation": 0.0, "scale": 1.0,
            "solo": False, "sound_db": 0.0, "sound_on": True, "speed": 1.0, "start": 0.0, "vamp": False,
            "vamp_end": 0.0, "vamp_start": 0.0, "width": 640 if hap else 0}
def cue(n, name, videos):
    return {"colour": "none", "duration": 0.0, "fade_out_all": -1.0, "follow": "none", "id": "%016x" % (0xc0 + n),
            "length_follows_files": True, "name": name, "notes": "", "number": str(n), "prewait": 0.0,
            "sounds": [], "trigger": "go", "until_stopped": False, "videos": videos}
locked = cue(1, "Three layers", [video(1, "media/a.mov", "HAP Q", 1.0), video(2, "media/b.mov", "HAP Q", 0.6),
                                 video(3, "media/c.mov", "HAP Q", 0.5)])
locked["flatten"] = {"picture": "auto"}
show = {"audio": {"buffer_ms": 10.0, "device": ""}, "crossfade": 1.0,
        "cue_lists": [{"cues": [locked, cue(2, "Clip", [video(4, clip, "", 1.0)])], "id": "00000000000000a1",
                       "name": "Main"}],
        "fade_out_all": 3.0, "format": "vanehost-show", "frame_rate": {"den": 1, "num": 60},
        "id": "00000000000000a2", "inputs": {"bindings": [], "osc": {"on": False, "port": 53000},
                                             "sacn": {"on": False}},
        "name": "Flattened", "version": 1,
        "outputs": [{"id": 1, "display": {"key": "screen@0,0", "name": "screen"}, "mode": "show",
                     "pattern": "grid", "grid_divisions": 10, "solid": [0.5, 0.5, 0.5]}]}
json.dump(show, open(folder + "/show.json", "w"), indent=2)
PY
"$root/tools/stand-in-zenity.sh" "$work/bin" "$work/answer"

# Files over 1 MB in the show folders that the show's own media do not explain.
cat >"$work/watch" <<'WATCH'
#!/usr/bin/env bash
work=$1
while [ -d "$work" ] && [ ! -e "$work/stop-watching" ]; do
  find "$work/Show" "$work/SavedAs" "$work/Flattened (package)" -type f -size +1M 2>/dev/null | while read -r f; do
    case "$f" in
      */media/*.mov | */media/*.mp4 | */media/*.mov.part | */media/*.mp4.part) ;;
      */playback/[0-9a-f]*/*.mov | */playback/[0-9a-f]*/*.mov.part) ;;
      */playback/flatten/blocks/*.mov | */playback/flatten/runs/*.mov) ;;
      *) echo "unexplained: $(stat -c %s "$f" 2>/dev/null) bytes in $f" ;;
    esac
  done
  sleep 0.2
done
WATCH
chmod +x "$work/watch"

cat >"$work/session" <<'SESSION'
#!/usr/bin/env bash
set -u
work=$1 exe=$2 out=$3 root=$4
export PATH=$work/bin:$PATH
status=0
wait_for() {  # TEXT SECONDS
  for _ in $(seq 1 $(($2 * 5))); do
    grep -q -F -- "$1" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || { echo "the program ended before: $1"; tail -20 "$log"; return 1; }
    sleep 0.2
  done
  echo "not seen in $2 s: $1"; tail -20 "$log"; return 1
}
frames() { "$root/tools/x-watch.py" frames "$wid" "${1:-4}" 120 >/dev/null || true; }
main_window() { xdotool search --sync --onlyvisible --name "Cuevane" | head -1; }
click() {  # X Y: a press held over two frames
  xdotool mousemove --window "$wid" "$1" "$2"; frames 2; xdotool mousedown 1; frames 2; xdotool mouseup 1; frames 4
}
key() { xdotool windowfocus "$wid" 2>/dev/null; xdotool key --window "$wid" "$1"; frames 4; }
run() {  # N FOLDER: the program on settings folder config-N
  mkdir -p "$work/config-$1"
  log=$out/flatten-package-run-$1.log
  XDG_CONFIG_HOME=$work/config-$1 "$exe" --open "$2" >"$log" 2>&1 & pid=$!
  wait_for "[App] Ready." 120
  wid=$(main_window)
  xdotool windowmove "$wid" 0 0 windowsize "$wid" 1600 1000
  frames 10
}
stop() { kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; }
"$work/watch" "$work" >"$work/unexplained" &

# 1. Flattened before Go live, edited, saved, saved as, packaged.
run 1 "$work/Show"
wait_for "waiting for Go live anyway" 60 || status=1
wait_for "Flattened cue 1 (Three layers) at 1600x1000: " 900 || status=1
wait_for "clip.mp4: playback copy ready" 300 || status=1
xdotool mousemove --window "$wid" 200 300; frames
key ctrl+n
key ctrl+s
wait_for "[Show] Saved $work/Show/show.json" 60 || status=1
echo "$work/SavedAs" >"$work/answer"
key ctrl+shift+s
frames 10
key Return
wait_for "file(s) copied into the show's media folder, and its playback copies brought over." 300 || status=1
wait_for "A flattened picture is ready: it plays from the next GO of its cue." 120 || status=1
echo "$work" >"$work/answer"
click 189 690   # the Media tab
click 131 736   # its "In this show" page
xdotool mousemove --window "$wid" 600 850
for _ in $(seq 1 15); do xdotool click 5; done
frames 10
click 88 788    # "Package Show…"
wait_for "[Media] Show packaged: " 300 || status=1
stop

# 2. The package on a fresh settings folder: the locked cue plays its packaged run.
rm -f "$work/answer"
run 2 "$work/Flattened (package)"
wait_for "A flattened picture is ready: it plays from the next GO of its cue." 120 || status=1
click 200 168   # cue 1 selected, its card in the inspector
key space
wait_for "GO: cue 1 (Three layers)." 30 || status=1
xdotool mousemove --window "$wid" 1400 700
for _ in $(seq 1 30); do xdotool click 5; done
frames 2
import -window "$wid" "$out/flatten-package-playing.png"
stop
touch "$work/stop-watching"
wait
if grep -q -E "rendered" "$out/flatten-package-run-2.log"; then echo "FAILED: the package rendered again"; status=1; fi
if [ -s "$work/unexplained" ]; then sort -u "$work/unexplained"; status=1; else echo "No unexplained file over 1 MB."; fi
grep -h -E "Go live|Flattened|flattened|Saved|Copy media|Packag|Show packaged|GO: cue|Measuring|Media drive|Opened" \
  "$out"/flatten-package-run-1.log "$out"/flatten-package-run-2.log
exit $status
SESSION
chmod +x "$work/session"
"$root/tools/with-xvfb.sh" "-screen 0 1600x1000x24 -noreset" "$work/session" "$work" "$exe" "$out" "$root"
