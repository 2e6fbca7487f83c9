#!/usr/bin/env bash
# Locking a cue as an operator does, under Xvfb on lavapipe with validation on: cue 1 holds three
# 1280x720 HAP Q movies; "flatten.json" chooses the GPU. Down selects cue 1, the wheel scrolls the
# inspector and a click ticks "Lock and flatten this cue" (both placed by the layout probe); the
# log then reads the GPU renderer's line, the timing line (unless VH_FLATTEN_TIMING=off, as in
# CTest, leaves the renderers untimed) and "A flattened picture is ready …",
# with no validation message. A second run with the test output on display 1 presses GO (Space)
# once the picture is found ready and plays the flattened picture: the inspector shows the green
# "Flattened" pill and "Showing the flattened picture …" (screenshot), and the output matches a run
# of the same cue unlocked. A third run presses GO (--go 1) before the picture is found ready
# (VH_FLATTEN_FIND_AFTER_GO=1 holds the finding until a cue has run): the cue plays on live after
# it is, and its output matches the unlocked run's too.
# Every wait is on what is checked next (a log line, drawn frames, colours on the screen).
# Run under an X server of 1280x1024 (the output fills it, and the flattened pictures are
# rendered at that size):
#   tools/with-xvfb.sh "-screen 0 1280x1024x24 -noreset" tests/ui/flatten_xvfb.sh VANEHOST PROBE ...
# Usage: flatten_xvfb.sh VANEHOST LAYOUT_PROBE [PRELOAD] [SCREENSHOT_FOLDER]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1
probe=$2
preload=${3:-}
shots=${4:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "$shots" ] && mkdir -p "$shots"

show=$tmp/show
mkdir -p "$show/media"
# Still patterns at a frame a second: the same picture whenever a screenshot is taken, and a cue
# of 60 s, so it still plays when the inspector is photographed on a loaded machine (a frame or
# two a second; GO to the photograph took 25 s on two busy cores). Not slower: a flattened picture
# below one frame a second plays too short. Not longer: rendering the flattened picture, a frame
# a second under the sanitizers, is most of the run's time.
for m in a:smptebars b:rgbtestsrc c:pal75bars; do
  ffmpeg -v error -y -f lavfi -i "${m#*:}=size=1280x720:rate=1:duration=60" -c:v hap -format hap_q "$show/media/${m%%:*}.mov" ||
    { echo "FAIL: ffmpeg made no movies"; exit 1; }
done
"$probe" write-flatten-show "$show" || { echo "FAIL: the probe could not write the show"; exit 1; }

export XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home VH_VULKAN_VALIDATION=1 VH_AUDIO_BACKEND=null
settings=$XDG_CONFIG_HOME/Brackenfold/vanehost
mkdir -p "$settings"
printf '{\n  "renderer": "gpu"\n}\n' >"$settings/flatten.json"

# Run in the background, its $! is the program's own (xdotool finds its windows by it).
run_vanehost() {
  if [ -n "$preload" ]; then exec env LD_PRELOAD="$preload" "$exe" "$@"; else exec "$exe" "$@"; fi
}
# The main window fills the screen. The inspector's lock lies below its edge: the probe turns
# the wheel over the inspector as the test will, and places the lock where it then lies. The
# cost block above the lock loses its "not measured" line once the program has read the show's
# media drive at start: the probe costs as after that, and the clicks wait for it.
read -r MAIN_W MAIN_H < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
notches=14
places() { "$probe" "$1" "$2" 1 "" 0 "$show" 1 "" measured-drive "wheel:$notches" >"$tmp/places"; }
places "$MAIN_W" "$MAIN_H" || { echo "FAIL: the probe found no places"; exit 1; }

wait_for() { for _ in $(seq 1 ${3:-1200}); do grep -q -F -- "$2" "$1" && return 0; sleep 0.1; done; fail "not logged: $2"; return 1; }
main_window() {
  local pid=$1 w
  for _ in $(seq 1 600); do
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
      case "$(xdotool getwindowname "$w" 2>/dev/null)" in *"Output "*) ;; *Cuevane*) echo "$w"; return 0 ;; esac
    done
    sleep 0.1
  done
}
# The leak check at exit may take long under the sanitizers: a minute, then it is cut short.
stop() {
  kill "$1" 2>/dev/null
  for _ in $(seq 1 600); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$1" 2>/dev/null; wait "$1" 2>/dev/null
}
frames() {
  "$root/tools/x-watch.py" frames "$main" "${1:-4}" 120 || fail "the main window stopped drawing (line ${BASH_LINENO[0]})"
}
# The main window above the full-screen output, at the probe's size, cue 1 selected.
prepare() {
  xdotool windowraise "$main"; xdotool windowsize "$main" "$MAIN_W" "$MAIN_H"; xdotool windowmove "$main" 0 0
  xdotool windowfocus "$main"; frames 2
  local geom
  geom=$(xdotool getwindowgeometry "$main" | awk '/Geometry/ { print $2 }')
  if [ "$geom" != "${MAIN_W}x${MAIN_H}" ]; then
    echo "the main window is $geom, not ${MAIN_W}x${MAIN_H}: placing again"
    places "${geom%x*}" "${geom#*x}"
  fi
  xdotool mousemove --window "$main" 200 "$((MAIN_H - 30))"; frames
  xdotool keydown Down; frames 2; xdotool keyup Down; frames
}
# The wheel over the inspector, as the probe turned it.
scroll_inspector() {  # scroll_inspector NOTCHES
  local x y
  read -r x y <<<"$(awk '$1 == "wheel" { print $2, $3 }' "$tmp/places")"
  xdotool mousemove --window "$main" "$x" "$y"; frames 2
  for _ in $(seq 1 "$1"); do xdotool click 5; done
  frames 4
}

log=$tmp/lock.log
# 1. Lock the cue, with the show shown on an output of display 1 (saved with the show, so the
# later runs have it too).
run_vanehost --open "$show" --test-output 1:show --frames 1000000 >"$log" 2>&1 & pid=$!
wait_for "$log" "[App] Ready."
wait_for "$log" "opened full screen on Display 1"
wait_for "$log" "[Machine] Media drive: read"
main=$(main_window "$pid")
if [ -n "$main" ]; then
  prepare
  scroll_inspector "$notches"
  read -r x y <<<"$(awk '$1 == "field" && $2 == "flatten_lock" { print $3, $4 }' "$tmp/places")"
  if [ -z "${x:-}" ]; then
    fail "the probe did not place the lock"
  elif [ "$y" -ge "$((MAIN_H - 40))" ] || [ "$y" -le 300 ]; then
    fail "the lock lies at $y, out of the inspector's view: change the notches"
  else
    xdotool mousemove --window "$main" "$x" "$y"; frames 2; xdotool mousedown 1; frames 2; xdotool mouseup 1; frames
  fi
  wait_for "$log" "Cue locked: its mergeable layers are rendered"
  wait_for "$log" "GPU renderer ready on llvmpipe"
  if [ "${VH_FLATTEN_TIMING:-}" = off ]; then
    # CTest's runs leave the renderers untimed (the timing takes every core for seconds): the
    # GPU that flatten.json chooses renders at once.
    wait_for "$log" "; not timed in this run."
  else
    wait_for "$log" "; timing it against the CPU."
    wait_for "$log" "Timed a 1080p frame of 3 layers: " 3000
  fi
  wait_for "$log" "A flattened picture is ready: it plays from the next GO of its cue." 6000
  xdotool mousemove --window "$main" 200 "$((MAIN_H - 30))"; frames
  import -window "$main" "$tmp/locked.png"
  xdotool key --window "$main" ctrl+s
  wait_for "$log" "[Show] Saved"
else
  fail "no main window"
fi
stop "$pid"
grep -q -F "[Validation]" "$log" && fail "validation messages: $(grep -F '[Validation]' "$log" | head -3)"
grep -q '"flatten"' "$show/show.json" || fail "the saved show has no locked cue"
ls "$show"/playback/flatten/runs/*.mov >/dev/null 2>&1 || fail "no joined run in the show folder"

# The test output was saved with the show: leave the outputs to each run's --test-output.
python3 - "$show/show.json" <<'PY'
import json, sys
p = sys.argv[1]
show = json.load(open(p))
show.pop("outputs", None)
json.dump(show, open(p, "w"), indent=2)
PY

# 2. Play it: GO once the program has found the picture ready (one found ready after GO plays
# from the next GO), the output grabbed once it shows the pictures, then the inspector
# photographed while the cue plays. 3. The same cue unlocked, for the output to compare with
# (the patterns are still, so any moment of either run compares).
play() {  # play NAME
  local log=$tmp/$1.log
  run_vanehost --open "$show" --test-output 1:show --frames 1000000 >"$log" 2>&1 & pid=$!
  wait_for "$log" "Output 1 opened full screen on Display 1"
  wait_for "$log" "[App] Ready."
  [ "$1" = playing ] && wait_for "$log" "A flattened picture is ready: it plays from the next GO of its cue."
  main=$(main_window "$pid")
  local out
  out=$(xdotool search --onlyvisible --name "Cuevane - Output 1" 2>/dev/null | head -1)
  if [ -n "$main" ] && [ -n "$out" ]; then
    prepare
    xdotool keydown space; frames 2; xdotool keyup space; frames
    wait_for "$log" "GO: cue 1"
    xdotool windowraise "$out"
    # The full-screen output covers the screen: it shows the pictures once their first frame is
    # drawn (the bars hold far more than 16 colours; the screen before them, black, one).
    "$root/tools/x-watch.py" colours 400 300 16 120 || fail "the output showed no picture ($1)"
    # The cue fades in as it starts: the output is grabbed once a bar of the bottom layer
    # holds its colour for a second.
    local was now steady=""
    for _ in $(seq 1 60); do
      was=$("$root/tools/x-watch.py" pixel "$out" 100 500)
      sleep 1
      now=$("$root/tools/x-watch.py" pixel "$out" 100 500)
      [ "$was" = "$now" ] && { steady=1; break; }
    done
    [ -n "$steady" ] || fail "the output's picture never held still ($1)"
    import -window root "$tmp/output-$1.png"
    if [ "$1" = playing ]; then
      prepare
      scroll_inspector 60  # to the end of the section, where the pills are
      xdotool mousemove --window "$main" 200 "$((MAIN_H - 30))"; frames 4
      import -window "$main" "$tmp/playing.png"
    fi
  else
    fail "no main window or no output window ($1)"
  fi
  stop "$pid"
  grep -q -F "[Validation]" "$log" && fail "validation messages ($1): $(grep -F '[Validation]' "$log" | head -3)"
}
play playing
grep -q -F "A flattened picture is ready" "$tmp/playing.log" || fail "the second run did not find its picture ready"

# GO before the picture is found ready: the program is told to look for ready pictures only once
# a cue has run (VH_FLATTEN_FIND_AFTER_GO), so the GO of the fourth frame always comes first. The
# running cue keeps its live layers, and the output shows them on after the picture is found ready.
early=$tmp/early.log
rm -f "$show/autosave.json"  # the last run's test output, which would ask about recovering it first
VH_FLATTEN_FIND_AFTER_GO=1 run_vanehost --open "$show" --test-output 1:show --go 1 --frames 1000000 >"$early" 2>&1 & pid=$!
wait_for "$early" "GO: cue 1"
if wait_for "$early" "A flattened picture is ready: it plays from the next GO of its cue."; then
  go_line=$(grep -n -F "GO: cue 1" "$early" | head -1 | cut -d: -f1)
  ready_line=$(grep -n -F "A flattened picture is ready" "$early" | head -1 | cut -d: -f1)
  [ "$go_line" -lt "$ready_line" ] || fail "the third run found its picture ready before its GO: it shows nothing"
  out=$(xdotool search --onlyvisible --name "Cuevane - Output 1" 2>/dev/null | head -1)
  if [ -n "$out" ]; then
    xdotool windowraise "$out"
    # Once the cue's fade-in shows them, every second for ten: the pictures are on the output
    # (black is one colour).
    "$root/tools/x-watch.py" colours 400 300 16 120 || fail "the output showed no picture (early GO)"
    for s in $(seq 1 10); do
      "$root/tools/x-watch.py" colours 400 300 16 1 || { fail "the output went black (look $s of 10, after the picture was found ready)"; break; }
      sleep 1
    done
    import -window root "$tmp/output-early.png"
  else
    fail "no output window (early GO)"
  fi
fi
stop "$pid"
grep -q -F "[Validation]" "$early" && fail "validation messages (early GO): $(grep -F '[Validation]' "$early" | head -3)"
python3 - "$show/show.json" <<'PY'
import json, sys
p = sys.argv[1]
show = json.load(open(p))
def unlock(node):
    if isinstance(node, dict):
        node.pop("flatten", None)
        for v in node.values(): unlock(v)
    elif isinstance(node, list):
        for v in node: unlock(v)
unlock(show)
json.dump(show, open(p, "w"), indent=2)
PY
play unlocked
# Mean absolute difference over the whole output against the unlocked run's, 0 to 1.
for run in playing early; do
  [ -f "$tmp/output-$run.png" ] && [ -f "$tmp/output-unlocked.png" ] || continue
  mae=$(compare -metric MAE "$tmp/output-$run.png" "$tmp/output-unlocked.png" null: 2>&1 | sed -E 's/.*\((.*)\).*/\1/')
  echo "output difference, $run against live: $mae"
  python3 -c "import sys; sys.exit(0 if float('$mae') < 0.02 else 1)" || fail "the $run output differs: $mae"
done

if [ -n "$shots" ]; then
  for f in locked playing output-playing output-early output-unlocked; do
    [ -f "$tmp/$f.png" ] && cp "$tmp/$f.png" "$shots/flatten-$f.png"
  done
  cp "$log" "$shots/flatten-lock.log"
  [ -f "$tmp/playing.log" ] && cp "$tmp/playing.log" "$shots/flatten-play.log"
  [ -f "$early" ] && cp "$early" "$shots/flatten-early.log"
fi
[ "$failures" -eq 0 ] && echo "flatten_xvfb: all passed"
exit $((failures > 0))
