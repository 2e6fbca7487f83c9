#!/usr/bin/env bash
# Keys go where they were typed, under Xvfb on lavapipe at 1280 x 720, with the interface held to
# a frame every 16 and every 250 ms (one program start each), as xdotool types, on a show of eight
# cues that run until stopped, with an OSC trigger, cue 1 running:
# - Tab held for 2 s from the inspector's Pre-wait (cue 3, "1" typed) and from the trigger's
#   address ("A" typed), then "7" and Return: the next field took the 7 (cue 3's length), the
#   fields hold what was typed, the Inputs panel's ports are as they were.
# - cue 8 selected, Delete and Esc 40, 60 and 150 ms apart: the question is cancelled by the one
#   Esc (the Space after it GOes), nothing stops; Delete and a Space as far apart: no GO, the
#   question stays until an Esc; show.json then holds the eight cues.
# - the frames from a Space to its GO, against a plain Space, after a click on the show clock,
#   after one that leaves a cue's name cell and after Return in such a cell, printed as a table:
#   within a frame of the Space after the clock, within two after the others (the GO's line is
#   the engine's, which may print it with the next frame: one frame more is allowed each).
# - the show made unsaved, Ctrl+Q and Esc, or a Space, as the Delete above: the same.
# - the show folder replaced by a plain file, Ctrl+S and a Space 0, 100, 200 and 300 ms later:
#   the save fails and each Space is a GO; the notice takes an Esc made once it could be read.
# Nothing logs "Stop all".
# Usage: key_order_xvfb.sh VANEHOST LAYOUT_PROBE [PRELOAD] [SCREENSHOT_FOLDER]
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

mkdir -p "$tmp/show" "$tmp/home"
"$probe" write-numbered-show "$tmp/show" 8 running || { echo "FAIL: the show was not made"; exit 1; }
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/probe-config
"$probe" key-order 1280 720 1 "$tmp/show" >"$tmp/places.txt" || { echo "FAIL: the layout probe failed"; exit 1; }

cat >"$tmp/run" <<'RUN'
#!/usr/bin/env bash
# run PERIOD: one program start with the interface held to a frame every PERIOD ms.
period=$1
log=$TMPD/$period.log show=$TMPD/show-$period
export VH_INTERFACE_FRAME_MS=$period XDG_CONFIG_HOME=$TMPD/config-$period HOME=$TMPD/home-$period
mkdir -p "$HOME"
cp -r "$TMPD/show" "$show"
wait_for() { for _ in $(seq 1 ${2:-900}); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; echo "not logged: $1"; return 1; }
at() { awk -v k="$1" -v n="$2" '$1 == k && $2 == n { print $3, $4 }' "$TMPD/places.txt"; }
at1() { awk -v k="$1" '$1 == k { $1 = ""; print substr($0, 2) }' "$TMPD/places.txt"; }
frames() { /usr/bin/python3 "$WATCH" frames "$wid" "$1" 120 >/dev/null; }
# A GO's line; a cue cancelled in its pre-wait by the next GO says so in one more.
gos() { grep '\[Cue\] GO: ' "$log" | grep -c -v 'is cancelled'; }
stops() { grep -c 'Stop all' "$log"; }
# Until the GO count is N, or 50 frames.
gos_reach() { for _ in $(seq 1 50); do [ "$(gos)" -ge "$1" ] && break; frames 1; done; }
# Frames enough for an operator to have read a notice (0.7 s), however slow they come.
read_time=$(((700 + period - 1) / period))
# The program says in which frame it read each Space or Esc press (held frames only).
reads() { grep -c '^read in interface frame ' "$log"; }
# The frame in which the Nth GO line was printed, and the frame that read the Nth Space or Esc
# press.
go_frame() {
  awk -v n="$1" '/^interface frame / { f = $3 } /\[Cue\] GO: / && !/is cancelled/ { if (++k == n) { print f; exit } }' "$log"
}
read_frame() {
  awk -v n="$1" '/^read in interface frame / { if (++k == n) { sub(":", "", $5); print $5; exit } }' "$log"
}
# A Space after what KIND does (the click or the key just before it): "space KIND FRAMES MS",
# the frames from the one that read the Space to the one that printed its GO, and the time from
# sending the Space to that line.
space_after() {
  local kind=$1 g r t0 t1
  g=$(gos) r=$(reads)
  frames 1
  case $kind in
    clock | leaving) xdotool click 1 ;;
    return) xdotool key Return ;;
  esac
  t0=$(date +%s%N)
  xdotool key space
  for _ in $(seq 1 1000); do [ "$(gos)" -gt "$g" ] && break; sleep 0.005; done
  t1=$(date +%s%N)
  frames 2
  echo "space $kind $(($(go_frame $((g + 1))) - $(read_frame $((r + 1))))) $(((t1 - t0) / 1000000))"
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

# Tab held from the inspector's Pre-wait of cue 3, and from the OSC trigger's address.
read -r x y <<<"$(at cue-name 3)"
xdotool mousemove --window "$wid" "$x" "$y" click 1; frames 4
read -r x y n <<<"$(at1 inspector-wheel-prewait)"
xdotool mousemove --window "$wid" "$x" "$y"; frames 1
[ "$n" -gt 0 ] && xdotool click --repeat "$n" --delay 20 5
frames 4
read -r x y <<<"$(at1 inspector-prewait)"
xdotool mousemove --window "$wid" "$x" "$y" click 1; frames 2
xdotool type "1"; frames 2
# Held as an operator holds it (the sleep is how long the key is down; the server repeats it).
xdotool keydown Tab; sleep 2; xdotool keyup Tab
xdotool type "7"; xdotool key Return; frames 6
[ -n "$SHOTS" ] && import -window "$wid" "$SHOTS/key-order-held-tab-$period.png"
read -r x y <<<"$(at tab Setup)"
xdotool mousemove --window "$wid" "$x" "$y" click 1; frames 4
read -r x y <<<"$(at page Inputs)"
xdotool mousemove --window "$wid" "$x" "$y" click 1; frames 4
read -r x y n <<<"$(at1 inputs-wheel)"
xdotool mousemove --window "$wid" "$x" "$y"; frames 1
[ "$n" -gt 0 ] && xdotool click --repeat "$n" --delay 20 5
frames 4
read -r x y <<<"$(at1 inputs-address)"
xdotool mousemove --window "$wid" "$x" "$y" click 1; frames 2
xdotool type "A"; frames 2
xdotool keydown Tab; sleep 2; xdotool keyup Tab
xdotool type "7"; xdotool key Return; frames 6
[ -n "$SHOTS" ] && import -window "$wid" "$SHOTS/key-order-held-tab-inputs-$period.png"
xdotool mousemove --window "$wid" 640 360; frames 1
xdotool key space; gos_reach 1
echo "first GO: $(gos)"

# Cue 8 selected (Down five times from cue 3), which none of the GOs below reach: Delete, then
# Esc or a Space.
for _ in 1 2 3 4 5; do xdotool key Down; frames 2; done
frames 2
for gap in 40 60 150; do
  g=$(gos)
  xdotool key --delay "$gap" Delete Escape
  frames 4
  xdotool key space; gos_reach $((g + 1)); frames 2
  echo "try Delete Esc $gap: GOs $g -> $(gos)"
done
for gap in 40 60 150; do
  g=$(gos)
  xdotool key --delay "$gap" Delete space
  frames 4
  [ "$gap" = 150 ] && [ -n "$SHOTS" ] && import -window "$wid" "$SHOTS/key-order-delete-question-$period.png"
  echo "held Delete Space $gap: GOs $g -> $(gos)"
  xdotool key Escape; frames 4
  xdotool key space; gos_reach $((g + 1)); frames 2
  echo "try Delete Space $gap, then Esc: GOs $g -> $(gos)"
done
xdotool key ctrl+s; wait_for "] Saved " 300
cp "$show/show.json" "$TMPD/saved-$period.json"

# The frames from a Space to its GO.
read -r cx cy <<<"$(at1 show-clock)"
read -r nx ny <<<"$(at cue-name 2)"
# The name cell at the second row's place (with the list's now-playing header shown, cue 1's)
# opened, the cue list scrolled back to its top first (each GO brings the next cue into view),
# and typed into; frames enough for all of it to be handed over (each click
# and the typing take a frame or two).
open_cell() {
  xdotool mousemove --window "$wid" "$nx" "$ny"; frames 1
  xdotool click --repeat 10 --delay 20 4; frames 3
  xdotool click --repeat 2 --delay 80 1 type --delay 60 "$1"; frames 8
}
for try in 1 2; do
  space_after plain
  xdotool mousemove --window "$wid" "$cx" "$cy"; frames 2
  space_after clock
  open_cell "R$try"
  xdotool mousemove --window "$wid" "$cx" "$cy"; frames 2
  space_after leaving
  open_cell "S$try"
  space_after return
done
[ -n "$SHOTS" ] && import -window "$wid" "$SHOTS/key-order-after-return-$period.png"

# Unsaved now: Ctrl+Q, then Esc or a Space.
for gap in 40 60 150; do
  g=$(gos)
  xdotool key --delay "$gap" ctrl+q Escape
  frames 4
  xdotool key space; gos_reach $((g + 1)); frames 2
  echo "try Ctrl+Q Esc $gap: GOs $g -> $(gos)"
done
for gap in 40 60 150; do
  g=$(gos)
  xdotool key --delay "$gap" ctrl+q space
  frames 4
  [ "$gap" = 150 ] && [ -n "$SHOTS" ] && import -window "$wid" "$SHOTS/key-order-quit-question-$period.png"
  echo "held Ctrl+Q Space $gap: GOs $g -> $(gos)"
  xdotool key Escape; frames 4
  xdotool key space; gos_reach $((g + 1)); frames 2
  echo "try Ctrl+Q Space $gap, then Esc: GOs $g -> $(gos)"
done
kill -0 "$pid" 2>/dev/null && echo "running after the quit questions"

# The save fails: the folder is a plain file now. Ctrl+S and a Space.
mv "$show" "$show.kept"; echo "not a folder" >"$show"
for after in 0 100 200 300; do
  g=$(gos) failed=$(grep -c 'Save failed' "$log")
  xdotool key --delay "$after" ctrl+s space
  for _ in $(seq 1 300); do [ "$(grep -c 'Save failed' "$log")" -gt "$failed" ] && break; sleep 0.1; done
  gos_reach $((g + 1))
  frames "$read_time"
  [ "$after" = 300 ] && [ -n "$SHOTS" ] && import -window "$wid" "$SHOTS/key-order-notice-$period.png"
  echo "try Ctrl+S then Space $after ms: GOs $g -> $(gos)"
  xdotool key Escape; frames 6
done
rm -f "$show"; mv "$show.kept" "$show"
echo "stops $(stops)"
kill -TERM "$pid" 2>/dev/null
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
wait "$pid"
RUN
chmod +x "$tmp/run"
export TMPD=$tmp EXE=$exe PRELOAD=$preload SHOTS=$shots WATCH=$root/tools/x-watch.py VH_AUDIO_BACKEND=null \
  VH_FLATTEN_TIMING=off

# What show.json says of cue 3, the trigger and the ports, and how many cues it holds.
cat >"$tmp/facts.py" <<'PY'
import json, sys
try:
    show = json.load(open(sys.argv[1]))
except OSError:
    print("(no file)"); sys.exit()
def cues(o):
    if isinstance(o, dict):
        if "number" in o and "name" in o and "id" in o: yield o
        for v in o.values(): yield from cues(v)
    elif isinstance(o, list):
        for v in o: yield from cues(v)
found = list(cues(show))
print("cues %d" % len(found))
for c in found:
    if c["number"] == "3":
        print("cue 3 prewait %s duration %s follows %s" % (c.get("prewait"), c.get("duration"),
                                                         c.get("length_follows_files")))
inputs = show.get("inputs", {})
print("ports %s %s" % (inputs.get("osc_port", 53000), inputs.get("strings_port", 53100)))
for b in inputs.get("bindings", []):
    print("address %s" % json.dumps(b.get("address")))
PY

for period in $periods; do
  "$root/tools/with-xvfb.sh" "-screen 0 1280x720x24 -noreset" "$tmp/run" "$period" >"$tmp/$period.out" 2>&1 ||
    fail "$period ms: the run exited $?"
  log=$tmp/$period.log out=$tmp/$period.out
  grep -q "Interface frames held to one every $period ms" "$log" || fail "$period ms: the interface was not held"
  grep -q '^first GO: 1$' "$out" || fail "$period ms: the first Space was not one GO"
  grep -E "^(try|held) " "$out" | while read -r line; do echo "$period ms: $line"; done
  while read -r line; do
    fail "$period ms: not one GO: $line"
  done < <(grep "^try " "$out" | awk '{ if ($NF != $(NF-2) + 1) print }')
  while read -r line; do
    fail "$period ms: a GO while the question was open: $line"
  done < <(grep "^held " "$out" | awk '{ if ($NF != $(NF-2)) print }')
  [ "$(grep -c '^try ' "$out")" = 16 ] || fail "$period ms: not every try was made"
  grep -q '^running after the quit questions$' "$out" || fail "$period ms: the program quit"
  grep -q '^stops 0$' "$out" || fail "$period ms: something stopped: $(grep -m2 'Stop all' "$log")"
  [ "$(grep -c 'ERROR \[Show\] Save failed' "$log")" = 4 ] || fail "$period ms: not four failed saves"
  facts=$(/usr/bin/python3 "$tmp/facts.py" "$tmp/saved-$period.json")
  echo "$period ms, the show as saved: $(echo "$facts" | tr '\n' ';')"
  echo "$facts" | grep -q '^cues 8$' || fail "$period ms: a cue was deleted"
  echo "$facts" | grep -q '^cue 3 prewait 1.0 duration 7.0 follows False$' ||
    fail "$period ms: the held Tab did not take cue 3 from its Pre-wait to its length"
  echo "$facts" | grep -q '^ports 53000 53100$' || fail "$period ms: a port changed"
  echo "$facts" | grep -q '^address "/triggerA"$' || fail "$period ms: the trigger's address is not as typed"
  # The frames from a Space to its GO, and the time, for each kind.
  echo "$period ms a frame: from a Space to its GO, two tries of each"
  for kind in plain clock leaving return; do
    awk -v k="$kind" '$1 == "space" && $2 == k { f = f (f == "" ? "" : ", ") $3; t = t (t == "" ? "" : ", ") $4 " ms" }
      END { printf "  %-8s %-10s frames   %s\n", k, f, t }' "$out"
  done
  for rule in "plain 1" "clock 2" "leaving 3" "return 3"; do
    read -r kind most <<<"$rule"
    worst=$(awk -v k="$kind" '$1 == "space" && $2 == k && $3 > m { m = $3 } END { print m + 0 }' "$out")
    [ "$(grep -c "^space $kind " "$out")" = 2 ] || fail "$period ms: not two Spaces $kind"
    [ "$worst" -le "$most" ] || fail "$period ms: a Space $kind took $worst frames to GO (at most $most)"
  done
  grep -v 'Save failed' "$log" | grep -q "ERROR" && fail "$period ms: errors: $(grep -v 'Save failed' "$log" | grep -m3 ERROR)"
done

if [ "$failures" != 0 ]; then
  for period in $periods; do
    echo "--- $period ms"; cat "$tmp/$period.out"
    grep -v '^interface frame ' "$tmp/$period.log" | tail -n 40
  done
  exit 1
fi
echo "keys in typed order under Xvfb: all checks passed"
