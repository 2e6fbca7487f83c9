#!/usr/bin/env bash
# What an open field shows is what the show keeps when a shortcut or the window's close follows
# the typing at once, under Xvfb on lavapipe at 1280 x 720, with the interface held to a frame
# every 16 and every 250 ms (one program start each), on a show of five numbered cues (cue 3
# unnamed): cue 3's name cell double-clicked, "Intro scene" typed and Ctrl+S at once: show.json
# holds "Intro scene"; then " x" typed and Ctrl+Q at once: the program stays open, asking to save
# (its title marks the show unsaved), and Esc answers Cancel. Ctrl+S saves "Intro scene x". Then
# cue 4's name cell double-clicked, "Finale" typed and the window closed at once (the window
# manager's close): the question again, and the autosave written as the run is stopped holds
# "Finale". No GO while typing.
# Usage: field_commit_xvfb.sh VANEHOST LAYOUT_PROBE [PRELOAD] [SCREENSHOT_FOLDER]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1
probe=$2
preload=${3:-}
shots=${4:-}
periods=${PERIODS:-16 250}
tmp=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] && echo "kept $tmp" || rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "$shots" ] && mkdir -p "$shots"

mkdir -p "$tmp/show" "$tmp/files" "$tmp/home"
"$probe" write-numbered-show "$tmp/show" 5 || { echo "FAIL: the show was not made"; exit 1; }
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/probe-config
"$probe" first-steps 1280 720 1 "$tmp/files" "$tmp/show" >"$tmp/places.txt" ||
  { echo "FAIL: the layout probe failed"; exit 1; }

cat >"$tmp/run" <<'RUN'
#!/usr/bin/env bash
# run PERIOD: one program start with the interface held to a frame every PERIOD ms.
period=$1
log=$TMPD/$period.log show=$TMPD/show-$period
cp -r "$TMPD/show" "$show"
export VH_INTERFACE_FRAME_MS=$period XDG_CONFIG_HOME=$TMPD/config-$period
wait_for() { for _ in $(seq 1 ${2:-900}); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; echo "not logged: $1"; return 1; }
at() { awk -v k="$1" -v n="$2" '$1 == k && $2 == n { print $3, $4 }' "$TMPD/places.txt"; }
frames() { /usr/bin/python3 "$WATCH" frames "$wid" "$1" 120 >/dev/null; }
saves() { grep -c '\[Show\] Saved ' "$log"; }
gos() { grep -c '\[Cue\] GO: ' "$log"; }
name_of() { /usr/bin/python3 "$NAME_OF" "$1" "$2"; }
# The window manager's close: WM_DELETE_WINDOW, as a title bar's close button sends it. The
# sender waits until the server has taken it: a busy server that first sees the sender gone
# drops what it had not read yet.
close_window() {
  /usr/bin/python3 - "$wid" <<'PY'
import sys
from Xlib import X, display, protocol
d = display.Display()
w = d.create_resource_object("window", int(sys.argv[1]))
message = protocol.event.ClientMessage(window=w, client_type=d.intern_atom("WM_PROTOCOLS"),
                                       data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
w.send_event(message, event_mask=X.NoEventMask)
d.sync()
PY
}
# The program is still running, asking, with the show unsaved (its title ends in the mark); a
# program that closed ends the run.
asking() {
  for _ in $(seq 1 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "$1: the program closed without asking"
    echo "GOs: $(gos)"
    exit 0
  fi
  frames 8
  xdotool getwindowname "$wid" | grep -q -F "•" || echo "$1: the title does not mark the show unsaved"
}
if [ -n "$PRELOAD" ]; then
  env LD_PRELOAD="$PRELOAD" "$EXE" --open "$show" --frames 100000 >"$log" 2>&1 &
else
  "$EXE" --open "$show" --frames 100000 >"$log" 2>&1 &
fi
pid=$!
wid=$(timeout 60 xdotool search --sync --name Cuevane | head -1)
wait_for "Transport sized to its keys" || exit 1
xdotool mousemove --window "$wid" 640 360; xdotool windowfocus "$wid"; frames 2
# Cue 3's name typed and saved at once.
read -r x y <<<"$(at cue-name 3)"
xdotool mousemove --window "$wid" "$x" "$y"; frames 2
# (xdotool's type takes the rest of its command line as text: the key is a command of its own.)
xdotool click --repeat 2 --delay 80 1 type --delay 60 "Intro scene"; xdotool key ctrl+s
wait_for "] Saved " 300
echo "saved as: $(name_of "$show/show.json" 3)"
# More typed into the field, which has the keyboard again, and Ctrl+Q at once.
xdotool type --delay 60 " x"; xdotool key ctrl+q
asking "Ctrl+Q"
[ -n "$SHOTS" ] && import -window root "$SHOTS/field-commit-quit-$period.png"
xdotool key Escape; frames 4
xdotool key ctrl+s
for _ in $(seq 1 300); do [ "$(saves)" -ge 2 ] && break; sleep 0.1; done
echo "saved again as: $(name_of "$show/show.json" 3)"
# Cue 4's name typed, and the window closed at once.
read -r x y <<<"$(at cue-name 4)"
xdotool mousemove --window "$wid" "$x" "$y"; frames 2
xdotool click --repeat 2 --delay 80 1 type --delay 60 "Finale"
close_window
asking "the window's close"
[ -n "$SHOTS" ] && import -window root "$SHOTS/field-commit-close-$period.png"
echo "GOs: $(gos)"
kill -TERM "$pid" 2>/dev/null
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
wait "$pid"
echo "autosaved as: $(name_of "$show/autosave.json" 4)"
RUN
chmod +x "$tmp/run"
# The name of the cue numbered N in a show file, as JSON text.
cat >"$tmp/name_of.py" <<'PY'
import json, sys
def cues(o):
    if isinstance(o, dict):
        if o.get("number") == sys.argv[2] and "name" in o: yield o["name"]
        for v in o.values(): yield from cues(v)
    elif isinstance(o, list):
        for v in o: yield from cues(v)
try:
    print(json.dumps(next(cues(json.load(open(sys.argv[1]))), None)))
except OSError:
    print("(no file)")
PY
export TMPD=$tmp EXE=$exe PRELOAD=$preload SHOTS=$shots WATCH=$root/tools/x-watch.py NAME_OF=$tmp/name_of.py \
  VH_AUDIO_BACKEND=null VH_FLATTEN_TIMING=off

for period in $periods; do
  "$root/tools/with-xvfb.sh" "-screen 0 1280x720x24 -noreset" "$tmp/run" "$period" >"$tmp/$period.out" 2>&1 ||
    fail "$period ms: the run exited $?"
  out=$tmp/$period.out log=$tmp/$period.log
  echo "$period ms: $(grep -E '^(saved|autosaved|GOs)' "$out" | tr '\n' ';')"
  grep -q "Interface frames held to one every $period ms" "$log" || fail "$period ms: the interface was not held"
  grep -q '^saved as: "Intro scene"$' "$out" || fail "$period ms: Ctrl+S did not save the name typed"
  grep -q '^saved again as: "Intro scene x"$' "$out" || fail "$period ms: the second save did not hold \" x\""
  grep -q '^autosaved as: "Finale"$' "$out" || fail "$period ms: the name typed before the close was lost"
  grep -q '^GOs: 0$' "$out" || fail "$period ms: a GO while typing"
  grep -E ': (the program closed|the title)' "$out" && fail "$period ms: no save question"
  grep -q "ERROR" "$log" && fail "$period ms: errors: $(grep -m3 ERROR "$log")"
done

if [ "$failures" != 0 ]; then
  for period in $periods; do echo "--- $period ms"; cat "$tmp/$period.out"; grep -v '^interface frame ' "$tmp/$period.log" | tail -n 30; done
  exit 1
fi
echo "field commits under Xvfb: all checks passed"
