#!/usr/bin/env bash
# reorder-mark-run.sh VANEHOST LAYOUT_PROBE [OUT]: a by-hand run of the per-cue editor's
# reorder drag, under a virtual X server with a fresh settings folder: cue 1 plays three HAP Q
# clips a, b and c over each other (c on top). In the Timeline's Edit view the bottom clip's bar
# is pressed and dragged straight up onto the top clip's lane; held there, the editor shows the
# orange line above that lane and the tooltip "In front of this video" (OUT/reorder-mark.png);
# let go, the clip goes on top ("Bring video forward", one undo step: Ctrl+Z logs its undo).
# Then the top clip dragged down onto the bottom lane shows the line below it with "Behind this
# video" (OUT/reorder-mark-behind.png). The log goes to OUT/reorder-mark-run.log. Places come
# from the layout probe (the test build's ui_layout_probe). Not part of the test suite: it needs
# ffmpeg, xdotool and imagemagick.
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
mkdir -p "$show/media"
for clip in a:testsrc2 b:smptebars c:rgbtestsrc; do
  ffmpeg -v error -nostdin -y -f lavfi -i "${clip#*:}=size=640x360:rate=25:duration=10" -c:v hap -format hap_q \
    "$show/media/${clip%%:*}.mov"
done
"$probe" write-flatten-show "$show"
W=1600 H=900
XDG_CONFIG_HOME=$work/probe-config "$probe" "$W" "$H" 1 "" 0 "$show" 1 >"$work/places" 2>/dev/null
export W H

cat >"$work/session" <<'SESSION'
#!/usr/bin/env bash
set -u
work=$1 exe=$2 out=$3 root=$4 show=$work/Show
status=0
log=$out/reorder-mark-run.log
at() { awk -v k="$1" '$1 == "timeline" && $2 == k { print $3, $4 }' "$work/places"; }
frames() { "$root/tools/x-watch.py" frames "$main" "${1:-4}" 120 >/dev/null || true; }
wait_for() {
  for _ in $(seq 1 600); do grep -q -F -- "$1" "$log" && return 0; sleep 0.2; done
  echo "not logged: $1"; status=1; return 1
}
start() {
  XDG_CONFIG_HOME=$work/config "$exe" --open "$show" --frames 1000000 >"$log" 2>&1 & pid=$!
  wait_for "Ready."
  main=""
  for _ in $(seq 1 300); do
    main=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    [ -n "$main" ] && break
    sleep 0.1
  done
  xdotool windowraise "$main"; xdotool windowsize "$main" "$W" "$H"; xdotool windowmove "$main" 0 0
  xdotool windowfocus "$main" 2>/dev/null; frames 6
}
stop() { kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; }
click() { xdotool mousemove --window "$main" "$1" "$2"; frames 2; xdotool mousedown 1; frames 2; xdotool mouseup 1; frames; }
# Presses at X Y0, moves straight to Y1 in steps and stays pressed there.
press_and_move() {
  xdotool mousemove --window "$main" "$1" "$2"; frames 2; xdotool mousedown 1; frames 2
  for k in 1 2 3 4 5 6; do xdotool mousemove --window "$main" "$1" $(($2 + ($3 - $2) * k / 6)); frames 1; done
  frames 6
}

# The layout as the operator would set it: the Timeline's tab chosen and the splitter above it
# dragged up, so the three lanes have room; the layout is kept for the run that follows.
up=300
start
read -r x y <<<"$(at tab)"
click "$x" "$y"
read -r sx sy <<<"$(awk '$1 == "splitter" && $2 == 1 { print $3, $4 }' "$work/places")"
xdotool mousemove --window "$main" "$sx" "$sy"; frames 2; xdotool mousedown 1; frames 2
for d in 20 120 200 $up; do xdotool mousemove --window "$main" "$sx" $((sy - d)); frames 1; done
xdotool mouseup 1; frames 3
stop

start
read -r x y <<<"$(at Edit)"
click "$x" $((y - up))
# Cue 1 selected in the cue list.
xdotool keydown Down; frames 2; xdotool keyup Down; frames 4
read -r ax ay <<<"$(at bar:a)"
read -r _ cy <<<"$(at bar:c)"
ay=$((ay - up)) cy=$((cy - up))
press_and_move "$ax" "$ay" "$cy"
import -window "$main" "$out/reorder-mark.png"
xdotool mouseup 1; frames 4
# a is now on top, in c's lane; c is in the middle, b at the bottom.
read -r _ by <<<"$(at bar:b)"
by=$((by - up))
press_and_move "$ax" "$cy" "$by"
import -window "$main" "$out/reorder-mark-behind.png"
xdotool mouseup 1; frames 4
xdotool keydown ctrl; xdotool keydown z; frames 2; xdotool keyup z; xdotool keyup ctrl; frames 3
wait_for "Undo: Send video backward."
xdotool keydown ctrl; xdotool keydown z; frames 2; xdotool keyup z; xdotool keyup ctrl; frames 3
wait_for "Undo: Bring video forward."
stop
exit $status
SESSION
chmod +x "$work/session"
"$root/tools/with-xvfb.sh" "-screen 0 ${W}x${H}x24 -noreset" "$work/session" "$work" "$exe" "$out" "$root"
