#!/usr/bin/env bash
# A Space pressed just after a key that leaves a field is one GO, and Tab goes to the next field,
# under Xvfb on lavapipe at 1280 x 720, with the interface held to a frame every 16 and every
# 250 ms (three program starts each), as xdotool types:
# - a show of five numbered cues (cue 3 unnamed, cue 1 standing by; GO past the last says so): cue 3's name cell
#   double-clicked, "R1" typed, then Return or Esc and a Space 30 ms or 200 ms later, or after a
#   frame has been drawn; the same in the inspector's name field (one click past its text,
#   " x" typed): each Space is one GO, and show.json holds the names as typed, with no space.
#   Between the two, Tab from cue 3's name cell, "7" and Return: the next cell (its length) holds
#   0:07, the name what was typed (both undone after the save). Then the show folder replaced by a plain file, Ctrl+S and a Space at
#   once: the save fails, and the Space is a GO all the same; the notice takes the first Esc made
#   once it could be read (the Space after it is a GO).
# - a new show, one cue added (Ctrl+N), its name cell typed into and Ctrl+S: the interface's own
#   "Save show as" picker opens, no line says a field did not come back, the first Esc closes it
#   and the cell is closed (a click where it was, "y" and Return change nothing; the Space after
#   them is a GO), and Ctrl+Z then undoes the name: once saved, show.json holds the cue unnamed.
# - a new show saved the first time from its cue's name cell through a picker program (a
#   stand-in zenity answering a folder named Gala), typed on after the save, Return and Ctrl+Z:
#   the show keeps the name Gala (its "Name show" is a step of its own) and the cue the name
#   typed before the save.
# Usage: leave_field_xvfb.sh VANEHOST LAYOUT_PROBE [PRELOAD] [SCREENSHOT_FOLDER]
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
"$root/tools/stand-in-zenity.sh" "$tmp/zenity" "$tmp/answer"

cat >"$tmp/run" <<'RUN'
#!/usr/bin/env bash
# run PERIOD KIND: one program start with the interface held to a frame every PERIOD ms; KIND is
# "open" (the numbered show), "picker" (a new show, the interface's own picker) or "program" (a
# new show, the stand-in zenity).
period=$1 kind=$2
log=$TMPD/$period-$kind.log show=$TMPD/show-$period
export VH_INTERFACE_FRAME_MS=$period XDG_CONFIG_HOME=$TMPD/config-$period-$kind HOME=$TMPD/home-$period-$kind
mkdir -p "$HOME"
wait_for() { for _ in $(seq 1 ${2:-900}); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; echo "not logged: $1"; return 1; }
at() { awk -v k="$1" -v n="$2" '$1 == k && $2 == n { print $3, $4 }' "$TMPD/places.txt"; }
at1() { awk -v k="$1" '$1 == k { $1 = ""; print substr($0, 2) }' "$TMPD/places.txt"; }
wheel() {
  read -r x y n <<<"$(at1 "$1")"
  xdotool mousemove --window "$wid" "$x" "$y"; frames 1
  [ "$n" -gt 0 ] && xdotool click --repeat "$n" --delay 20 5
  frames 4
}
frames() { /usr/bin/python3 "$WATCH" frames "$wid" "$1" 120 >/dev/null; }
gos() { grep -c '\[Cue\] GO: ' "$log"; }
saves() { grep -c '\[Show\] Saved ' "$log"; }
# Until the GO count is N (a Space judged in its turn waits for the focus to settle).
gos_reach() { for _ in $(seq 1 50); do [ "$(gos)" -ge "$1" ] && break; frames 1; done; }
# The key that leaves the field, then a Space: 30 or 200 ms later, or once a frame is drawn.
leave_then_space() {
  case $2 in
    frame) xdotool key "$1"; frames 1; xdotool key space ;;
    *) xdotool key --delay "$2" "$1" space ;;
  esac
}
# The cue list scrolled back to its top (each GO brings the next cue into view), the pointer on
# cue 3's name.
list_top() {
  xdotool mousemove --window "$wid" "$x" "$y"; frames 1
  xdotool click --repeat 10 --delay 20 4; frames 3
}
# A try: one more GO, said as "try WHAT: GOs A -> B".
try() {
  local what=$1 before=$2
  gos_reach $((before + 1))
  frames 4
  echo "try $what: GOs $before -> $(gos)"
}
case $kind in
  open)
    cp -r "$TMPD/show" "$show"
    set -- --open "$show" ;;
  *) set -- ;;
esac
[ "$kind" = program ] && export PATH=$TMPD/zenity:$PATH
if [ -n "$PRELOAD" ]; then
  env LD_PRELOAD="$PRELOAD" "$EXE" "$@" --frames 100000 >"$log" 2>&1 &
else
  "$EXE" "$@" --frames 100000 >"$log" 2>&1 &
fi
pid=$!
wid=$(timeout 60 xdotool search --sync --name Cuevane | head -1)
wait_for "Transport sized to its keys" || exit 1
xdotool mousemove --window "$wid" 640 360; xdotool windowfocus "$wid"; frames 2
stop() {
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  wait "$pid"
}

if [ "$kind" = open ]; then
  read -r x y <<<"$(at cue-name 3)"
  for leave in Return Escape; do
    for after in 30 200 frame; do
      g=$(gos)
      list_top
      xdotool click --repeat 2 --delay 80 1 type --delay 60 "R1"; frames 2
      leave_then_space "$leave" "$after"
      try "cue cell $leave $after" "$g"
    done
  done
  # Tab from cue 3's name cell to the next cell, and a digit there.
  list_top
  g=$(gos)
  xdotool click --repeat 2 --delay 80 1 type --delay 60 "T1"; xdotool key Tab; xdotool type "7"; xdotool key Return
  frames 8
  [ -n "$SHOTS" ] && import -window "$wid" "$SHOTS/leave-field-tab-$period.png"
  echo "GOs after Tab: $(($(gos) - g))"
  xdotool key ctrl+s; wait_for "] Saved " 300
  cp "$show/show.json" "$TMPD/saved-$period.json"
  # The length and the name undone: the inspector as the layout probe drew it.
  xdotool key ctrl+z; frames 2; xdotool key ctrl+z; frames 4
  # The inspector's name field of cue 3 (selected), brought into view.
  wheel inspector-wheel
  read -r nx ny <<<"$(at1 inspector-naming)"
  xdotool mousemove --window "$wid" "$nx" "$ny" click 1; frames 4
  wheel inspector-wheel-name
  read -r ix iy <<<"$(at1 inspector-name-end)"
  for leave in Return Escape; do
    for after in 30 200 frame; do
      g=$(gos)
      xdotool mousemove --window "$wid" "$ix" "$iy" click 1 type --delay 60 " x"; frames 2
      leave_then_space "$leave" "$after"
      try "inspector name $leave $after" "$g"
    done
  done
  xdotool key ctrl+s
  for _ in $(seq 1 300); do [ "$(saves)" -ge 2 ] && break; sleep 0.1; done
  cp "$show/show.json" "$TMPD/saved-again-$period.json"
  # The save fails: the folder is a plain file now. Ctrl+S and a Space at once.
  mv "$show" "$show.kept"; echo "not a folder" >"$show"
  g=$(gos)
  xdotool key ctrl+s space
  wait_for "Save failed" 300
  try "after the failed save" "$g"
  [ -n "$SHOTS" ] && import -window "$wid" "$SHOTS/leave-field-notice-$period.png"
  # Once an operator could have read the notice (0.7 s, however slow the frames come): before
  # that, an Esc would be a Stop and leave it up.
  frames $(((700 + period - 1) / period))
  g=$(gos)
  xdotool key Escape; frames 6; xdotool key space
  try "after the notice's Esc" "$g"
  rm -f "$show"; mv "$show.kept" "$show"
  stop
  exit 0
fi

# A new show: one cue, its name typed into, Ctrl+S.
xdotool key ctrl+n; frames 6
read -r x y <<<"$(at cue-name 1)"
xdotool mousemove --window "$wid" "$x" "$y"; frames 2
xdotool click --repeat 2 --delay 80 1 type --delay 60 "Open"; xdotool key ctrl+s
if [ "$kind" = picker ]; then
  frames 12
  [ -n "$SHOTS" ] && import -window "$wid" "$SHOTS/leave-field-picker-$period.png"
  g=$(gos)
  xdotool key Escape; frames 6
  # The cell closed with the name the save took: a click where it was opens nothing, and a
  # letter and Return there change nothing.
  xdotool click 1; frames 4
  xdotool type "y"; xdotool key Return; frames 6
  [ -n "$SHOTS" ] && import -window "$wid" "$SHOTS/leave-field-picker-closed-$period.png"
  xdotool key space
  try "after the picker's Esc" "$g"
  xdotool key ctrl+z; frames 6
  # Saved through the picker: the first Tab reaches its path field; a folder of the home typed.
  xdotool key ctrl+s; frames 12
  xdotool key Tab; frames 4
  xdotool type --delay 30 "$HOME/Kept"; xdotool key Return; frames 6; xdotool key Return
  wait_for "] Saved " 300
  cp "$HOME/Kept/show.json" "$TMPD/picker-$period.json"
else
  # The stand-in answers at once; the typing goes on after the save.
  wait_for "] Saved " 300
  xdotool type --delay 60 "ing"; xdotool key Return; frames 6
  xdotool key ctrl+z; frames 6
  xdotool key ctrl+s
  for _ in $(seq 1 300); do [ "$(saves)" -ge 2 ] && break; sleep 0.1; done
  cp "$HOME/Gala/show.json" "$TMPD/program-$period.json"
fi
stop
RUN
chmod +x "$tmp/run"
# The show's name and the names of its cues (by number), as JSON text.
cat >"$tmp/names.py" <<'PY'
import json, sys
def cues(o):
    if isinstance(o, dict):
        if "number" in o and "name" in o and "id" in o: yield o
        for v in o.values(): yield from cues(v)
    elif isinstance(o, list):
        for v in o: yield from cues(v)
try:
    show = json.load(open(sys.argv[1]))
except OSError:
    print("(no file)"); sys.exit()
print("show " + json.dumps(show.get("name")))
for c in cues(show):
    print("cue %s %s %s" % (c["number"], json.dumps(c["name"]), json.dumps(c.get("duration"))))
PY
export TMPD=$tmp EXE=$exe PRELOAD=$preload SHOTS=$shots WATCH=$root/tools/x-watch.py VH_AUDIO_BACKEND=null \
  VH_FLATTEN_TIMING=off

for period in $periods; do
  for kind in open picker program; do
    [ "$kind" = program ] && echo "$tmp/home-$period-program/Gala" >"$tmp/answer"
    "$root/tools/with-xvfb.sh" "-screen 0 1280x720x24 -noreset" "$tmp/run" "$period" "$kind" \
      >"$tmp/$period-$kind.out" 2>&1 || fail "$period ms, $kind: the run exited $?"
    log=$tmp/$period-$kind.log out=$tmp/$period-$kind.out
    grep -q "Interface frames held to one every $period ms" "$log" || fail "$period ms: the interface was not held"
    grep "^try " "$out" | while read -r _ what; do echo "$period ms: $what"; done
    while read -r line; do
      fail "$period ms, $kind: not one GO: $line"
    done < <(grep "^try " "$out" | awk '{ if ($NF != $(NF-2) + 1) print }')
    grep -q "did not come back" "$log" && fail "$period ms, $kind: $(grep -m1 'did not come back' "$log")"
  done
  names=$(/usr/bin/python3 "$tmp/names.py" "$tmp/saved-$period.json")
  echo "$period ms, the numbered show as saved: $(echo "$names" | tr '\n' ';')"
  echo "$names" | grep -q '^cue 3 "T1" 7.0$' || fail "$period ms: Tab did not put 7 into cue 3's length, or its name is lost"
  names=$(/usr/bin/python3 "$tmp/names.py" "$tmp/saved-again-$period.json")
  echo "$names" | grep -q '^cue 3 "R1 x x x" ' || fail "$period ms: the inspector's name is not as typed: $(echo "$names" | grep '^cue 3')"
  [ "$(grep -c '^try ' "$tmp/$period-open.out")" = 14 ] || fail "$period ms: not every try was made"
  grep -q '^GOs after Tab: 0$' "$tmp/$period-open.out" || fail "$period ms: a GO while tabbing"
  grep -q 'ERROR \[Show\] Save failed' "$tmp/$period-open.log" || fail "$period ms: the save did not fail"
  names=$(/usr/bin/python3 "$tmp/names.py" "$tmp/picker-$period.json")
  echo "$period ms, the new show saved through the picker: $(echo "$names" | tr '\n' ';')"
  echo "$names" | grep -q '^cue 1 "" ' ||
    fail "$period ms: Ctrl+Z after the picker's Esc did not undo the name (or a letter went into a cell left open)"
  echo "$names" | grep -q '^show "Kept"$' || fail "$period ms: the show was not saved as Kept"
  names=$(/usr/bin/python3 "$tmp/names.py" "$tmp/program-$period.json")
  echo "$period ms, the new show saved through the picker program: $(echo "$names" | tr '\n' ';')"
  echo "$names" | grep -q '^show "Gala"$' || fail "$period ms: Ctrl+Z took the show's name back"
  echo "$names" | grep -q '^cue 1 "Open" ' || fail "$period ms: Ctrl+Z did not undo just what was typed after the save"
  for kind in open picker program; do
    grep -v 'Save failed' "$tmp/$period-$kind.log" | grep -q "ERROR" &&
      fail "$period ms, $kind: errors: $(grep -v 'Save failed' "$tmp/$period-$kind.log" | grep -m3 ERROR)"
  done
done

if [ "$failures" != 0 ]; then
  for period in $periods; do
    for kind in open picker program; do
      echo "--- $period ms, $kind"; cat "$tmp/$period-$kind.out"
      grep -v '^interface frame ' "$tmp/$period-$kind.log" | tail -n 30
    done
  done
  exit 1
fi
echo "leaving fields under Xvfb: all checks passed"
