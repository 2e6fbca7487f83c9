#!/usr/bin/env bash
# Tab and Shift+Tab between the cue list's cells, and the Inputs page's port fields left
# without Return, under Xvfb on lavapipe at 1280 x 720, with the interface held to a frame
# every 16 and every 250 ms (one program start each), in a network of its own (unshare -rnm)
# so that the show's OSC and Strings inputs listen. A show of five numbered cues, OSC and
# Strings on:
# - a cell double-clicked, a text typed over it, then Shift+Tab or Tab, a digit and Return, at
#   once: row 1's name "N1", Shift+Tab, "6" (its number); row 2's length 1:05, Shift+Tab, "7"
#   (its name); row 3's number 30, Shift+Tab, "8" (round the row to its length), then its number
#   31, Tab, "9" (its name); row 4's length 0:12, Tab, "40" (round the row to its number). Once
#   saved, show.json holds each text where it was typed, and row 5 as it was.
# - the Setup group's Inputs page: the OSC port typed 53001 and left by Tab, the Strings port
#   typed 4001 and left by a click beside it, then Ctrl+S: show.json holds both, the inputs
#   listen there (their log lines), and an OSC /go sent to 53001 is a GO. Then the OSC port
#   typed 53002 and Ctrl+S at once: show.json holds it, and the field, back with the
#   keyboard, makes no other step when it is left by Return.
# No GO comes from the keys; no error is logged.
# Usage: cell_tab_xvfb.sh VANEHOST LAYOUT_PROBE [PRELOAD] [SCREENSHOT_FOLDER]
set -uo pipefail
if [ -z "${VH_CELL_TAB_NETNS:-}" ]; then
  exec env VH_CELL_TAB_NETNS=1 unshare -rnm "$0" "$@"
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1
probe=$2
preload=${3:-}
shots=${4:-}
periods=${PERIODS:-16 250}
source "$root/tests/private_network.sh"
private_network
tmp=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] && echo "kept $tmp" || rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "$shots" ] && mkdir -p "$shots"

mkdir -p "$tmp/show" "$tmp/home"
"$probe" write-numbered-show "$tmp/show" 5 || { echo "FAIL: the show was not made"; exit 1; }
/usr/bin/python3 - "$tmp/show/show.json" <<'PY' || { echo "FAIL: the inputs were not turned on"; exit 1; }
import json, sys
show = json.load(open(sys.argv[1]))
inputs = show.setdefault("inputs", {})
inputs["osc"] = {"on": True, "port": 53000}
inputs["strings"] = {"on": True, "port": 53100}
json.dump(show, open(sys.argv[1], "w"), indent=1)
PY
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/probe-config
"$probe" cell-places 1280 720 1 "$tmp/show" >"$tmp/places.txt" || { echo "FAIL: the layout probe failed"; exit 1; }

cat >"$tmp/run" <<'RUN'
#!/usr/bin/env bash
# run PERIOD: one program start with the interface held to a frame every PERIOD ms.
period=$1
log=$TMPD/$period.log show=$TMPD/show-$period
cp -r "$TMPD/show" "$show"
export VH_INTERFACE_FRAME_MS=$period XDG_CONFIG_HOME=$TMPD/config-$period HOME=$TMPD/home-$period
mkdir -p "$HOME"
wait_for() { for _ in $(seq 1 ${2:-900}); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; echo "not logged: $1"; return 1; }
place() { awk -v k="$1" -v n="$2" -v m="${3:-}" '$1 == k && $2 == n && (m == "" || $3 == m) { print $(NF-1), $NF }' "$TMPD/places.txt"; }
frames() { /usr/bin/python3 "$WATCH" frames "$wid" "$1" 120 >/dev/null; }
saves() { grep -c '\[Show\] Saved ' "$log"; }
gos() { grep -c '\[Cue\] GO: ' "$log"; }
saved() {
  for _ in $(seq 1 300); do [ "$(saves)" -ge "$1" ] && break; sleep 0.1; done
  cp "$show/show.json" "$TMPD/saved-$period-$1.json"
}
# The cell of a row double-clicked, TEXT typed over it, then KEY, WORD and Return at once.
cell() {
  local row=$1 column=$2 text=$3 key=$4 word=$5
  read -r x y <<<"$(place cue-cell "$row" "$column")"
  xdotool mousemove --window "$wid" "$x" "$y"; frames 1
  # (xdotool's type takes the rest of its command line as text: the keys are commands of their own.)
  xdotool click --repeat 2 --delay 80 1 type --delay 60 "$text"; xdotool key "$key"; xdotool type "$word"
  xdotool key Return
  frames 6
}
# The Inputs page scrolled back to its top, then NOTCHES down from it. The wheel's turns go a
# frame at a time, each in its turn among the clicks and keys: the frames wait for all of them.
page_at() {
  xdotool mousemove --window "$wid" "$wx" "$wy"; frames 1
  xdotool click --repeat 6 --delay 20 4; frames 8
  if [ "$1" -gt 0 ]; then xdotool click --repeat "$1" --delay 20 5; frames $(($1 + 2)); fi
}
# A port field clicked and TEXT typed over it (a click selects the whole port).
port() {
  read -r px py <<<"$(place inputs "$1")"
  xdotool mousemove --window "$wid" "$px" "$py"; frames 1
  xdotool click 1 type --delay 60 "$2"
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

cell 1 1 N1 shift+Tab 6
cell 2 3 1:05 shift+Tab 7
cell 3 0 30 shift+Tab 8
cell 3 0 31 Tab 9
cell 4 3 0:12 Tab 40
[ -n "$SHOTS" ] && import -window "$wid" "$SHOTS/cell-tab-list-$period.png"
echo "GOs after the cells: $(gos)"

read -r tx ty <<<"$(place tab Setup)"
xdotool mousemove --window "$wid" "$tx" "$ty" click 1; frames 4
read -r wx wy n <<<"$(awk '$1 == "inputs" && $2 == "wheel" { print $3, $4, $5 }' "$TMPD/places.txt")"
# The OSC port left by Tab (the Strings port then has the keyboard; Return leaves it as it was).
page_at 0
port osc-port 53001; xdotool key Tab; frames 4; xdotool key Return; frames 4
# The Strings port left by a click beside it.
page_at "$n"
port strings-port 4001
read -r ax ay <<<"$(place inputs strings-away)"
xdotool mousemove --window "$wid" "$ax" "$ay" click 1; frames 4
xdotool key ctrl+s; saved 1
g=$(gos)
wait_for "OSC: listening on UDP port 53001." 300
/usr/bin/python3 -c '
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.sendto(b"/go\0,\0\0\0", ("127.0.0.1", 53001))
'
for _ in $(seq 1 100); do [ "$(gos)" -gt "$g" ] && break; sleep 0.1; done
echo "GOs from OSC on 53001: $(($(gos) - g))"
# The OSC port typed and saved at once; back with the keyboard, left by Return.
page_at 0
port osc-port 53002; xdotool key ctrl+s; saved 2
frames 4; xdotool key Return; frames 6
[ -n "$SHOTS" ] && import -window "$wid" "$SHOTS/cell-tab-inputs-$period.png"
xdotool key ctrl+s; saved 3
echo "GOs at the end: $(gos)"
kill -TERM "$pid" 2>/dev/null
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
wait "$pid"
RUN
chmod +x "$tmp/run"
# What a saved show holds: its cues (number, name, length) and its ports, one line each.
cat >"$tmp/held.py" <<'PY'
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
for c in cues(show):
    length = "files" if c.get("length_follows_files") else json.dumps(c.get("duration"))
    print("cue %s %s %s" % (json.dumps(c["number"]), json.dumps(c["name"]), length))
inputs = show.get("inputs", {})
print("osc %s" % inputs.get("osc", {}).get("port"))
print("strings %s" % inputs.get("strings", {}).get("port"))
PY
export TMPD=$tmp EXE=$exe PRELOAD=$preload SHOTS=$shots WATCH=$root/tools/x-watch.py VH_AUDIO_BACKEND=null \
  VH_FLATTEN_TIMING=off

expected_cues='cue "6" "N1" files
cue "2" "7" 65.0
cue "31" "9" 8.0
cue "40" "Cue 4" 12.0
cue "5" "Cue 5" files'
for period in $periods; do
  "$root/tools/with-xvfb.sh" "-screen 0 1280x720x24 -noreset" "$tmp/run" "$period" >"$tmp/$period.out" 2>&1 ||
    fail "$period ms: the run exited $?"
  out=$tmp/$period.out log=$tmp/$period.log
  grep -q "Interface frames held to one every $period ms" "$log" || fail "$period ms: the interface was not held"
  held=$(/usr/bin/python3 "$tmp/held.py" "$tmp/saved-$period-1.json")
  echo "$period ms, saved after the ports: $(echo "$held" | tr '\n' ';')"
  [ "$(echo "$held" | grep '^cue ')" = "$expected_cues" ] ||
    fail "$period ms: the cells do not hold what was typed where it was typed"
  echo "$held" | grep -q '^osc 53001$' || fail "$period ms: the OSC port left by Tab was not kept"
  echo "$held" | grep -q '^strings 4001$' || fail "$period ms: the Strings port left by a click was not kept"
  held=$(/usr/bin/python3 "$tmp/held.py" "$tmp/saved-$period-2.json")
  echo "$period ms, saved from the OSC port: $(echo "$held" | grep -v '^cue ' | tr '\n' ';')"
  echo "$held" | grep -q '^osc 53002$' || fail "$period ms: the OSC port saved from the field was not kept"
  held=$(/usr/bin/python3 "$tmp/held.py" "$tmp/saved-$period-3.json")
  echo "$held" | grep -q '^osc 53002$' || fail "$period ms: the OSC port changed after the save"
  for line in "OSC: listening on UDP port 53001." "Strings: listening for text on TCP and UDP port 4001." \
    "OSC: listening on UDP port 53002."; do
    grep -q -F "$line" "$log" || fail "$period ms: not logged: $line"
  done
  grep -q '^GOs after the cells: 0$' "$out" || fail "$period ms: a GO while typing in the cells"
  grep -q '^GOs from OSC on 53001: 1$' "$out" || fail "$period ms: an OSC /go on the port typed was not a GO"
  from_osc=$(sed -n 's/^GOs from OSC on 53001: //p' "$out")
  grep -q "^GOs at the end: ${from_osc:-x}$" "$out" || fail "$period ms: a GO while typing the ports"
  grep -q "ERROR" "$log" && fail "$period ms: errors: $(grep -m3 ERROR "$log")"
done

if [ "$failures" != 0 ]; then
  for period in $periods; do echo "--- $period ms"; cat "$tmp/$period.out"; grep -v '^interface frame ' "$tmp/$period.log" | tail -n 30; done
  exit 1
fi
echo "cell Tab and port fields under Xvfb: all checks passed"
