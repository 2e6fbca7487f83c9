#!/usr/bin/env bash
# The whole-show timeline in the running program, under Xvfb on lavapipe: an unnamed cue 1 holds
# a still until the next GO (drawn 5 s), GO cue 2 has a planned wait of 2 s; --go 1 starts cue 1.
# About 7 s later the Timeline's Show view says "Done · GO 1 · waiting for the next GO" with the
# tag "1" and "Waiting for GO 2" (timeline-show-view.png). "Edit" and "Whole show" clicked, the
# WAIT block dragged 60 px to the right gives "wait 0:04.5" (timeline-whole-show.png), and Ctrl+Z
# logs "Undo: Planned wait.". The places are those of the default window layout at 1600x900.
# Usage: show_timeline_xvfb.sh VANEHOST MAKE_SHOW [PRELOAD] [SCREENSHOT_FOLDER]
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
exe=$1
make_show=$2
preload=${3:-}
shots=${4:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "$shots" ] && mkdir -p "$shots"

show=$tmp/show
mkdir -p "$show/media"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x180" -frames:v 1 "$show/media/still.png" ||
  { echo "FAIL: ffmpeg made no still"; exit 1; }
"$make_show" "$show" >/dev/null || { echo "FAIL: no show written"; exit 1; }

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
log=$TMPD/run.log
run_vanehost --open "$SHOW" --go 1 --frames 1000000 >"$log" 2>&1 & pid=$!
finish() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; exit 0; }
wait_for() { for _ in $(seq 1 ${2:-900}); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; problem "not logged: $1"; return 1; }
wait_for "Ready." 1500 || finish
main=""
for _ in $(seq 1 1500); do
  main=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
  [ -n "$main" ] && break
  sleep 0.1
done
[ -n "$main" ] || { problem "no main window"; finish; }
xdotool windowraise "$main"; xdotool windowsize "$main" 1600 900; xdotool windowmove "$main" 0 0
xdotool windowfocus "$main"
frames() { "$FRAMES" frames "$main" "${1:-4}" 120 || problem "the main window stopped drawing"; }
wait_for "--go: pressed GO 1 time(s)." || finish
sleep 6.5
import -window "$main" "$TMPD/timeline-show-view.png"
click() { xdotool mousemove --window "$main" "$1" "$2"; frames 2; xdotool mousedown 1; frames 2; xdotool mouseup 1; frames 3; }
click 105 668   # Edit
wait_for "Edit view." 100
click 255 668   # Whole show
xdotool mousemove --window "$main" 300 812; frames 3
xdotool mousedown 1; frames 2
for d in 10 25 40 50 60; do xdotool mousemove --window "$main" $((300 + d)) 812; frames 2; done
xdotool mouseup 1; frames 2
xdotool mousemove --window "$main" 700 820; frames 4
import -window "$main" "$TMPD/timeline-whole-show.png"
xdotool keydown ctrl; frames 1; xdotool key z; frames 1; xdotool keyup ctrl; frames 3
wait_for "Undo: Planned wait." 100
finish
SESSION
chmod +x "$tmp/bin/session"

"$root/tools/with-xvfb.sh" "-screen 0 1600x900x24" session >"$tmp/session.out" 2>&1
[ -f "$tmp/problems" ] && while read -r line; do fail "$line"; done <"$tmp/problems"
[ -n "$shots" ] && cp "$tmp/run.log" "$shots/show-timeline-run.log"
for s in timeline-show-view timeline-whole-show; do
  [ -f "$tmp/$s.png" ] || { fail "no $s screenshot"; continue; }
  [ -n "$shots" ] && cp "$tmp/$s.png" "$shots/$s.png"
done
if [ "$failures" -gt 0 ]; then
  echo "--- log"; tail -n 30 "$tmp/run.log"
  echo "--- session"; tail -n 20 "$tmp/session.out"
  exit 1
fi
echo "whole-show timeline under Xvfb: 1 passed, 0 failed"
