#!/usr/bin/env bash
# Typing straight after the clicks that open a field, under Xvfb on lavapipe at 1280 x 720, with
# the interface held to a frame every 16, 50, 100 and 250 ms (one program start each), on a show
# of five numbered cues (cue 3 unnamed, cue 1 standing by): a double click on cue 3's name cell,
# then at once "Intro scene" and Return (60 ms a key): the cue is named "Intro scene" and no GO
# is logged; three Space presses after it GO cues 1, 2 and 3 ("GO: cue 3 (Intro scene)."). Then
# one click into the inspector's name field and " x" typed at once, and Return: still no GO, and
# the saved name ends in " x".
# Usage: input_order_xvfb.sh VANEHOST LAYOUT_PROBE [PRELOAD] [SCREENSHOT_FOLDER]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1
probe=$2
preload=${3:-}
shots=${4:-}
periods=${PERIODS:-16 50 100 250}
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
at1() { awk -v k="$1" '$1 == k { $1 = ""; print substr($0, 2) }' "$TMPD/places.txt"; }
# N notches of the wheel over the inspector, at the place the probe names.
wheel() {
  read -r x y n <<<"$(at1 "$1")"
  xdotool mousemove --window "$wid" "$x" "$y"; frames 1
  [ "$n" -gt 0 ] && xdotool click --repeat "$n" --delay 20 5
  frames 4
}
frames() { /usr/bin/python3 "$WATCH" frames "$wid" "$1" 120 >/dev/null; }
gos() { grep -c '\[Cue\] GO: ' "$log"; }
if [ -n "$PRELOAD" ]; then
  env LD_PRELOAD="$PRELOAD" "$EXE" --open "$show" --frames 100000 >"$log" 2>&1 &
else
  "$EXE" --open "$show" --frames 100000 >"$log" 2>&1 &
fi
pid=$!
wid=$(timeout 60 xdotool search --sync --name Cuevane | head -1)
wait_for "Transport sized to its keys" || exit 1
xdotool mousemove --window "$wid" 640 360; xdotool windowfocus "$wid"; frames 2
# Cue 3's name: a double click, and the name typed at once after it, as an operator types.
read -r x y <<<"$(at cue-name 3)"
xdotool mousemove --window "$wid" "$x" "$y"; frames 2
xdotool click --repeat 2 --delay 80 1 type --delay 60 "Intro scene"
xdotool key Return
frames 12
echo "GOs while naming: $(gos)"
for _ in 1 2 3; do xdotool key space; sleep 0.3; done
wait_for "GO: cue 3 (Intro scene)." 300
frames 4
# The inspector's "Number and name" opened and brought into view; then one click into its name
# field, past its text, and " x" typed at once.
wheel inspector-wheel
read -r x y <<<"$(at1 inspector-naming)"
xdotool mousemove --window "$wid" "$x" "$y" click 1; frames 4
wheel inspector-wheel-name
read -r x y <<<"$(at1 inspector-name-end)"
xdotool mousemove --window "$wid" "$x" "$y" click 1 type --delay 60 " x"
xdotool key Return
frames 12
[ -n "$SHOTS" ] && import -window "$wid" "$SHOTS/input-order-$period.png"
echo "GOs after the inspector: $(gos)"
xdotool key ctrl+s; wait_for "Saved" 300
kill -TERM "$pid" 2>/dev/null
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
wait "$pid"
RUN
chmod +x "$tmp/run"
export TMPD=$tmp EXE=$exe PRELOAD=$preload SHOTS=$shots WATCH=$root/tools/x-watch.py VH_AUDIO_BACKEND=null \
  VH_FLATTEN_TIMING=off

for period in $periods; do
  "$root/tools/with-xvfb.sh" "-screen 0 1280x720x24 -noreset" "$tmp/run" "$period" >"$tmp/$period.out" 2>&1 ||
    fail "$period ms: the run exited $?"
  log=$tmp/$period.log
  named=$(/usr/bin/python3 -c '
import json, sys
def cues(o):
    if isinstance(o, dict):
        if o.get("number") == "3" and "name" in o: yield o["name"]
        for v in o.values(): yield from cues(v)
    elif isinstance(o, list):
        for v in o: yield from cues(v)
print(json.dumps(next(cues(json.load(open(sys.argv[1]))), None)))' "$tmp/show-$period/show.json" 2>/dev/null)
  gos=$(grep -o 'GO: .*' "$log" | tr '\n' ' ')
  echo "$period ms: cue 3 saved as $named; $(grep -m1 '^GOs while naming' "$tmp/$period.out"); logged: $gos"
  grep -q "Interface frames held to one every $period ms" "$log" || fail "$period ms: the interface was not held"
  grep -q '^GOs while naming: 0$' "$tmp/$period.out" || fail "$period ms: a GO while the name was typed"
  [ "$(grep -c 'GO: cue' "$log")" = 3 ] || fail "$period ms: $(grep -c 'GO: cue' "$log") GOs, not 3"
  for n in 1 2; do grep -q "GO: cue $n (Cue $n)." "$log" || fail "$period ms: no GO of cue $n"; done
  grep -q "GO: cue 3 (Intro scene)." "$log" || fail "$period ms: cue 3 did not GO as Intro scene"
  [ "$named" = '"Intro scene x"' ] || fail "$period ms: cue 3 was saved as $named, not \"Intro scene x\""
  grep -q "ERROR" "$log" && fail "$period ms: errors: $(grep -m3 ERROR "$log")"
done

if [ "$failures" != 0 ]; then
  for period in $periods; do echo "--- $period ms"; cat "$tmp/$period.out"; grep -v '^interface frame ' "$tmp/$period.log" | tail -n 30; done
  exit 1
fi
echo "input order under Xvfb: all checks passed"
