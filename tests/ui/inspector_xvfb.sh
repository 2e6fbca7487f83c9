#!/usr/bin/env bash
# The inspector as an operator meets it, under Xvfb on lavapipe with validation on: a show
# whose cue 1 holds a sound playing until cue 3; Down twice selects cue 2; a click on its
# Pre-wait field (placed by the layout probe), "5" and Enter make one undo step that Ctrl+Z
# takes back ("Undo: Pre-wait."); a screenshot of the one-cue view with its badge, Timing open
# and the sound carried in under Layers. Then "7" typed in the field and Shift+Esc: one panic
# line, and no second Pre-wait step.
# Usage: inspector_xvfb.sh VANEHOST LAYOUT_PROBE [PRELOAD] [SCREENSHOT_FOLDER]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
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

show=$tmp/show
mkdir -p "$show/media"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=330:duration=30" -ac 2 -ar 48000 "$show/media/bed.wav" ||
  { echo "FAIL: ffmpeg could not make the test sound"; exit 1; }
"$probe" write-show "$show" || { echo "FAIL: the probe could not write the show"; exit 1; }

# Where to click on a main window of the size asked for, found before the program starts so
# the headless probe does not share the cores with it: cue 2's Pre-wait field, and the menus.
export W=1600 H=1400
"$probe" "$W" "$H" 1 "" 0 "$show" 2 >"$tmp/places-cue2" &
"$probe" "$W" "$H" 1 >"$tmp/places-menu"
wait

cat >"$tmp/session" <<SESSION
#!/usr/bin/env bash
log=$tmp/run.log
if [ -n "$preload" ]; then
  env LD_PRELOAD="$preload" "$exe" --open "$show" --frames 6000 >"\$log" 2>&1 & pid=\$!
else
  "$exe" --open "$show" --frames 6000 >"\$log" 2>&1 & pid=\$!
fi
wait_for() { for _ in \$(seq 1 600); do grep -q -F -- "\$1" "\$log" && return 0; sleep 0.1; done; return 1; }
wid=\$(timeout 60 xdotool search --sync --name Cuevane | head -1)
# Each step waits for the window to draw a few more frames, so the program has taken in the
# input and drawn its answer however slowly a busy machine runs it.
frames() { "$root/tools/x-watch.py" frames "\$wid" "\${1:-4}" 120 || echo "the window stopped drawing" >"$tmp/problem"; }
wait_for "[App] Ready." || echo "never ready" >"$tmp/problem"
# Tall enough for the one-cue view down to its Layers.
xdotool windowsize "\$wid" \$W \$H; frames
geom=\$(xdotool getwindowgeometry "\$wid" | awk '/Geometry/ { print \$2 }')
echo "\${geom%x*} \${geom#*x}" >"$tmp/size"
# The places were found for the size asked for; a window manager may have given another.
if [ "\$geom" != "\${W}x\${H}" ]; then
  "$probe" "\${geom%x*}" "\${geom#*x}" 1 "" 0 "$show" 2 >"$tmp/places-cue2"
  "$probe" "\${geom%x*}" "\${geom#*x}" 1 >"$tmp/places-menu"
fi
at() { awk -v k="\$1" -v n="\$2" '\$1 == k && \$2 == n { print \$3, \$4 }' "$tmp/places-\$3"; }
xdotool windowfocus "\$wid"; frames 2
if grep -q "Keyboard shortcuts are not in this version yet" "\$log"; then
  import -window "\$wid" "$tmp/inspector-show.png"
  touch "$tmp/no-keys"
else
  xdotool key --window "\$wid" Down; frames
  xdotool key --window "\$wid" Down; frames
  read -r x y <<<"\$(at field prewait cue2)"
  echo "\$x \$y" >"$tmp/prewait"
  xdotool mousemove --window "\$wid" "\$x" "\$y"; frames 2; xdotool click 1; frames
  xdotool type 5; frames 2
  xdotool key --window "\$wid" Return; frames
  import -window "\$wid" "$tmp/inspector.png"
  xdotool key --window "\$wid" ctrl+z; frames
  # Typing in the field, then Shift+Esc: the panic, and the field left without an edit (a
  # second Ctrl+Z then finds no Pre-wait step to take back).
  xdotool mousemove --window "\$wid" "\$x" "\$y"; frames 2; xdotool click 1; frames
  xdotool type 7; frames 2
  xdotool key --window "\$wid" shift+Escape; frames 4
  import -window "\$wid" "$tmp/panic-while-typing.png"
  xdotool key --window "\$wid" ctrl+z; frames
fi
read -r qx qy <<<"\$(at menu File menu)"
xdotool mousemove --window "\$wid" "\$qx" "\$qy" click 1; frames
read -r qx qy <<<"\$(at menu Quit menu)"
xdotool mousemove --window "\$wid" "\$qx" "\$qy" click 1
for _ in \$(seq 1 300); do kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
SESSION
chmod +x "$tmp/session"
"$root/tools/with-xvfb.sh" "-screen 0 2560x1440x24" "$tmp/session" || fail "the session exited $?"
log=$tmp/run.log
[ -f "$tmp/problem" ] && fail "$(cat "$tmp/problem")"
grep -q "\[Validation\]" "$log" && fail "validation messages: $(grep -m3 '\[Validation\]' "$log")"
grep -q "ERROR" "$log" && fail "errors: $(grep -m3 ERROR "$log")"

[ -f "$tmp/no-keys" ] && fail "the program has no keyboard shortcuts (Down, Ctrl+Z) to select a cue and undo with"

[ -f "$tmp/inspector.png" ] || fail "no screenshot"
[ -f "$tmp/inspector.png" ] && [ -n "$shots" ] && cp "$tmp/inspector.png" "$shots/"
undos=$(grep -c -F "[Show] Undo: Pre-wait." "$log")
[ "$undos" = 1 ] || fail "\"Undo: Pre-wait.\" logged $undos times, not once (field at $(cat "$tmp/prewait" 2>/dev/null))"
panics=$(grep -c -F "WARN  [Cue] Panic (Shift+Esc)." "$log")
[ "$panics" = 1 ] || fail "\"Panic (Shift+Esc).\" logged $panics times, not once, while typing in Pre-wait"
[ -f "$tmp/panic-while-typing.png" ] && [ -n "$shots" ] && cp "$tmp/panic-while-typing.png" "$shots/"
if [ "$failures" != 0 ]; then tail -n 40 "$log"; exit 1; fi
echo "inspector under Xvfb: all checks passed"
