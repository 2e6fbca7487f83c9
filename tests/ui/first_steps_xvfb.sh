#!/usr/bin/env bash
# A newcomer's first steps, under Xvfb on lavapipe at 1280 x 720 with no picker program (no
# zenity, no kdialog): the window fills the screen and the transport's seven keys are whole; six
# menu titles, each clicked after an Esc, open their menus; "+ Mesh..." lists a folder of the
# test's own and picks box.obj, whose read line is logged; the sound and the video picker,
# switched to "All files", list and pick a .ogg and a .webm.
# Then, with the interface held to a frame every 250 ms: two clicks 80 ms apart on cue 2 stand it
# by; "Movie" typed into cue 3's name arrives whole; Space pressed PRESSES times (default 10) at
# five a second gives that many GOs, each logged within two interface frames of its press.
# Usage: first_steps_xvfb.sh VANEHOST LAYOUT_PROBE [PRELOAD] [SCREENSHOT_FOLDER]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1
probe=$2
preload=${3:-}
shots=${4:-}
presses=${PRESSES:-10}
tmp=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] && echo "kept $tmp" || rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "$shots" ] && mkdir -p "$shots"

# The files the pickers are to find, in a folder of their own.
files=$tmp/files
mkdir -p "$files/older"
printf 'v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n' >"$files/box.obj"
echo "notes" >"$files/notes.txt"
ffmpeg -v error -y -f lavfi -i testsrc2=size=160x90:rate=25:duration=1 -c:v libvpx-vp9 -b:v 100k \
  "$files/clip.webm" || { echo "FAIL: ffmpeg made no .webm"; exit 1; }
ffmpeg -v error -y -f lavfi -i "sine=f=440:d=1" -c:a libvorbis "$files/tone.ogg" ||
  { echo "FAIL: ffmpeg made no .ogg"; exit 1; }
show=$tmp/show
mkdir -p "$show"
"$probe" write-numbered-show "$show" $((presses + 2)) || { echo "FAIL: the show was not made"; exit 1; }

# Where things are: the probe lays the window out as the program does, once per run.
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/probe-config
mkdir -p "$HOME"
"$probe" first-steps 1280 720 1 "$files" >"$tmp/new.txt" || { echo "FAIL: the layout probe failed"; exit 1; }
"$probe" first-steps 1280 720 1 "$files" "$show" >"$tmp/numbered.txt" ||
  { echo "FAIL: the layout probe failed on the numbered show"; exit 1; }

# The program sees a PATH with no picker program on it (and no ffmpeg: nothing converts).
mkdir -p "$tmp/bin" "$tmp/nothing"
cat >"$tmp/bin/run_vanehost" <<WRAP
#!/usr/bin/env bash
export PATH=$tmp/nothing
if [ -n "$preload" ]; then exec /usr/bin/env LD_PRELOAD="$preload" "$exe" "\$@"; else exec "$exe" "\$@"; fi
WRAP
chmod +x "$tmp/bin/run_vanehost"
export PATH=$tmp/bin:$PATH TMPD=$tmp FILES=$files SHOW=$show PRESSES=$presses WATCH=$root/tools/x-watch.py
export XDG_CONFIG_HOME=$tmp/config VH_AUDIO_BACKEND=null VH_FLATTEN_TIMING=off

cat >"$tmp/bin/common" <<'COMMON'
# What both runs share: the program's log, its window, and places from the probe.
wait_for() { for _ in $(seq 1 ${2:-900}); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; echo "not logged: $1"; return 1; }
count() { grep -c -F -- "$1" "$log"; }
at() { awk -v k="$1" -v n="$2" '$1 == k && $2 == n { print $3, $4 }' "$places"; }
at1() { awk -v k="$1" '$1 == k { $1 = ""; print substr($0, 2) }' "$places"; }
pixel() { /usr/bin/python3 "$WATCH" pixel "$wid" "$1" "$2"; }
frames() { /usr/bin/python3 "$WATCH" frames "$wid" "$1" 120 >/dev/null; }
# A click: the move, the press and the release reach the program in this order, and its input
# queue gives the press and the release a frame each, where the pointer was; then the frames
# that take them.
click() { xdotool mousemove --window "$wid" "$1" "$2" mousedown 1 mouseup 1; frames 3; }
shot() { frames 3; import -window "$wid" "$TMPD/$1.png"; }
start() {
  run_vanehost "$@" >"$log" 2>&1 & pid=$!
  wid=$(timeout 60 xdotool search --sync --name Cuevane | head -1)
  wait_for "Transport sized to its keys" || return 1
  xdotool mousemove --window "$wid" 640 360; xdotool windowfocus "$wid"; frames 2
}
finish() { kill -TERM "$pid" 2>/dev/null; for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done; wait "$pid"; }
COMMON

# 1. A new show at normal speed.
cat >"$tmp/bin/first" <<'FIRST'
#!/usr/bin/env bash
log=$TMPD/first.log places=$TMPD/new.txt
. common
start || exit 1
xdotool getwindowgeometry "$wid" | awk '/Geometry/ { print $2 }' >"$TMPD/geometry"
shot window-1280x720

# Six menus, each title clicked after an Esc closed the menu before: a point inside the menu
# changes colour while it is open.
for title in File Edit Cue View Output Help; do
  read -r mx my <<<"$(at menu-inside "$title")"
  closed=$(pixel "$mx" "$my")
  read -r x y <<<"$(at menu "$title")"
  click "$x" "$y"
  if /usr/bin/python3 "$WATCH" until-not "$wid" "$mx" "$my" "$closed" 20; then echo "menus: $title opened"; else echo "menus: $title did not open"; fi
  xdotool key Escape
  if /usr/bin/python3 "$WATCH" until "$wid" "$mx" "$my" "$closed" 20; then echo "menus: $title closed by Esc"; else echo "menus: $title stayed open after Esc"; fi
done

# "+ Mesh..." on the Stage screen: the folder typed into the picker's path field is listed.
xdotool key ctrl+5; frames 4
read -r x y <<<"$(at1 mesh-button)"; click "$x" "$y"
read -r px py <<<"$(at picker-mesh path)"
frames 4
click "$px" "$py"; xdotool key ctrl+a; xdotool type --delay 20 "$FILES"; xdotool key Return
frames 4
shot picker-mesh
read -r x y <<<"$(at picker-mesh row:box.obj)"; click "$x" "$y"
read -r x y <<<"$(at picker-mesh open)"; click "$x" "$y"
wait_for "Screen 1: box.obj: "

# A cue (Ctrl+N) and its sound, then, undone, its video: each picker switched to All files.
xdotool key ctrl+1; frames 4
xdotool key ctrl+n; frames 6
read -r x y n <<<"$(at1 inspector-wheel)"
xdotool mousemove --window "$wid" "$x" "$y"; frames 1
xdotool click --repeat "$n" --delay 20 5
frames 4
pick() {  # pick KIND FILE
  read -r x y <<<"$(at field "+$1")"; click "$x" "$y"; frames 4
  read -r x y <<<"$(at "picker-$1" path)"; click "$x" "$y"; xdotool key ctrl+a; xdotool type --delay 20 "$FILES"; xdotool key Return; frames 4
  read -r x y <<<"$(at "picker-$1" filter)"; click "$x" "$y"; frames 3
  read -r x y <<<"$(at "picker-$1" filter:1)"; click "$x" "$y"; frames 3
  [ "$1" = video ] && shot picker-video
  read -r x y <<<"$(at "picker-$1" "row:$2")"; click "$x" "$y"
  read -r x y <<<"$(at "picker-$1" open)"; click "$x" "$y"
}
pick sound tone.ogg
wait_for "Added sound tone.ogg"
xdotool key ctrl+z; wait_for "Undo: Add sound"; frames 4
pick video clip.webm
# Not HAP, so no "Added video" line (the media refresh takes it up in the background): its undo
# step says it was added.
frames 3
xdotool key ctrl+z; wait_for "Undo: Add video"
finish
FIRST

# 2. The numbered show with the interface held to a frame every 250 ms.
cat >"$tmp/bin/slow" <<'SLOW'
#!/usr/bin/env bash
log=$TMPD/slow.log places=$TMPD/numbered.txt
. common
export VH_INTERFACE_FRAME_MS=250 XDG_CONFIG_HOME=$TMPD/config-slow
start --open "$SHOW" --frames 100000 || exit 1
ticks() { grep -c '^interface frame ' "$log"; }
# Until a frame begins: input sent then comes between two frames (on a loaded machine a frame may
# take longer than the double-click time, and two clicks either side of one would be two).
next_frame() {
  local n; n=$(ticks)
  for _ in $(seq 1 6000); do [ "$(ticks)" -gt "$n" ] && return 0; kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  echo "no interface frame came"; return 1
}
# Two clicks 80 ms apart, a frame being 250 ms.
read -r x y <<<"$(at cue-gap 2)"
xdotool mousemove --window "$wid" "$x" "$y"
next_frame; next_frame
xdotool click --repeat 2 --delay 80 1
frames 6
shot standby
# Cue 3's name: a double click opens it, the word is typed faster than the frames come.
read -r x y <<<"$(at cue-name 3)"
xdotool mousemove --window "$wid" "$x" "$y"
next_frame; next_frame
xdotool click --repeat 2 --delay 80 1
# Each press and release is a frame of its own, then the field opens and takes the focus.
frames 8
xdotool type --delay 60 "Movie"; xdotool key Return
frames 4
xdotool key ctrl+s; wait_for "Saved" 200
# The presses: the log's length at each press marks where it came among the frames.
# Five a second, each on its own beat (the xdotool calls take time of their own).
: >"$TMPD/presses"
t0=$(date +%s%N)
for i in $(seq 1 "$PRESSES"); do
  wait_ns=$((t0 + (i - 1) * 200000000 - $(date +%s%N)))
  [ "$wait_ns" -gt 0 ] && sleep "$(printf '0.%09d' "$wait_ns")"
  echo "$i $(wc -l <"$log") $(date +%s%N)" >>"$TMPD/presses"
  xdotool key space
done
for _ in $(seq 1 300); do [ "$(grep -c '\[Cue\] GO: cue' "$log")" -ge "$PRESSES" ] && break; sleep 0.1; done
finish
SLOW
chmod +x "$tmp/bin/first" "$tmp/bin/slow" "$tmp/bin/common"

xvfb() { "$root/tools/with-xvfb.sh" "-screen 0 1280x720x24 -noreset" "$@"; }
clean_run() {
  grep -q "ERROR" "$1" && fail "errors in $1: $(grep -m3 ERROR "$1")"
  return 0
}

xvfb first >"$tmp/first.out" 2>&1 || fail "the first run exited $?"
cat "$tmp/first.out"
log=$tmp/first.log
[ "$(cat "$tmp/geometry" 2>/dev/null)" = 1280x720 ] || fail "the window is $(cat "$tmp/geometry" 2>/dev/null), not 1280x720"
grep -q "Interface window 1280 x 720: the screen's work area (1600 x 900 would not fit)." "$log" ||
  fail "the window's fit was not logged"
# The seven keys lie whole inside what the transport shows, and inside the window.
read -r _ cx0 cy0 cx1 cy1 <<<"$(grep '^transport-clip ' "$tmp/new.txt")"
for key in back undogo go pause stop fade panic; do
  read -r _ _ x0 y0 x1 y1 <<<"$(grep "^keyrect $key " "$tmp/new.txt")"
  if [ -z "${y1:-}" ] || [ "$x0" -lt "$cx0" ] || [ "$y0" -lt "$cy0" ] || [ "$x1" -gt "$cx1" ] || [ "$y1" -gt "$cy1" ] ||
    [ "$x1" -gt 1280 ] || [ "$y1" -gt 720 ]; then
    fail "the transport's $key key ($x0 $y0 $x1 $y1) is not whole in $cx0 $cy0 $cx1 $cy1"
  fi
done
for title in File Edit Cue View Output Help; do
  grep -q "^menus: $title opened$" "$tmp/first.out" || fail "the $title menu did not open after an Esc"
  grep -q "^menus: $title closed by Esc$" "$tmp/first.out" || fail "Esc did not close the $title menu"
done
grep -q "Neither zenity nor kdialog is installed: the program's own file picker is used." "$log" ||
  fail "the interface's own picker was not used"
grep -q "\[Stage\] Screen 1: box.obj: 2 triangles" "$log" || fail "box.obj was not picked and read"
grep -q "Added sound tone.ogg" "$log" || fail "the sound picker did not pick tone.ogg under All files"
grep -q "Undo: Add video." "$log" || fail "the video picker did not pick clip.webm under All files"
clean_run "$log"

xvfb slow >"$tmp/slow.out" 2>&1 || fail "the slow run exited $?"
cat "$tmp/slow.out"
log=$tmp/slow.log
grep -q "Interface frames held to one every 250 ms" "$log" || fail "the interface was not held to 4 frames a second"
grep -q '"name": "Movie"' "$show/show.json" || fail "the name typed while slowed is not Movie: $(grep -o '"name": "[^"]*"' "$show/show.json" | sed -n 4p)"
# Each GO against its press: the interface frames begun between the press and the GO's line.
gos=$(grep -n '\[Cue\] GO: cue' "$log" | head -n "$presses")
[ "$(echo "$gos" | grep -c .)" = "$presses" ] || fail "$(echo "$gos" | grep -c .) GOs for $presses Space presses"
echo "$gos" | head -1 | grep -q "GO: cue 2 (Cue 2)" || fail "the first GO was not cue 2: the double click stood nothing by"
start_ns=$(awk 'NR == 1 { print $3 }' "$tmp/presses")
i=0
while read -r go; do
  i=$((i + 1))
  read -r _ mark at_ns <<<"$(sed -n "${i}p" "$tmp/presses")"
  line=${go%%:*}
  frames_between=$(sed -n "$((mark + 1)),${line}p" "$log" | grep -c '^interface frame ')
  printf 'press %2d at +%5d ms: %s, %d frames later\n' "$i" $(((at_ns - start_ns) / 1000000)) \
    "$(echo "${go#*:}" | sed 's/.*\[Cue\] //')" "$frames_between"
  [ "$frames_between" -le 2 ] || fail "GO $i came $frames_between interface frames after its press"
done <<<"$gos"
clean_run "$log"

if [ -n "$shots" ]; then
  for s in window-1280x720 picker-mesh picker-video standby; do [ -f "$tmp/$s.png" ] && cp "$tmp/$s.png" "$shots/"; done
fi
if [ "$failures" != 0 ]; then
  for f in first slow; do echo "--- $f.log"; grep -v '^interface frame ' "$tmp/$f.log" | tail -n 40; done
  exit 1
fi
echo "first steps under Xvfb: all checks passed"
