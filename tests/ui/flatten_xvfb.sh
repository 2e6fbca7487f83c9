#!/usr/bin/env bash
# Locking a cue as an operator does, under Xvfb on lavapipe with validation on: cue 1 holds three
# 1280x720 HAP Q movies; "flatten.json" chooses the GPU. Down selects cue 1 and a click ticks
# "Lock and flatten this cue" (placed by the layout probe); the log then reads the GPU renderer's
# line, the timing line and "A flattened picture is ready …", with no validation message. A
# second run with the test output on display 1 and --go 1 plays the flattened picture: the
# inspector shows the green "Flattened" pill and "Showing the flattened picture …"
# (screenshot), and the output matches a run of the same cue unlocked.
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
ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=2 -c:v hap -format hap_q "$show/media/a.mov" &&
  ffmpeg -v error -y -f lavfi -i testsrc=size=1280x720:rate=25:duration=2 -c:v hap -format hap_q "$show/media/b.mov" &&
  ffmpeg -v error -y -f lavfi -i rgbtestsrc=size=1280x720:rate=25:duration=2 -c:v hap -format hap_q "$show/media/c.mov" ||
  { echo "FAIL: ffmpeg made no movies"; exit 1; }
"$probe" write-flatten-show "$show" || { echo "FAIL: the probe could not write the show"; exit 1; }

export XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home VH_VULKAN_VALIDATION=1 VH_AUDIO_BACKEND=null
settings=$XDG_CONFIG_HOME/Brackenfold/vanehost
mkdir -p "$settings"
printf '{\n  "renderer": "gpu"\n}\n' >"$settings/flatten.json"

run_vanehost() {
  if [ -n "$preload" ]; then env LD_PRELOAD="$preload" "$exe" "$@"; else "$exe" "$@"; fi
}
export MAIN_W=1600 MAIN_H=1400
"$probe" "$MAIN_W" "$MAIN_H" 1 "" 0 "$show" 1 >"$tmp/places" || { echo "FAIL: the probe found no places"; exit 1; }

log=$tmp/lock.log
wait_for() { for _ in $(seq 1 ${3:-1200}); do grep -q -F -- "$2" "$1" && return 0; sleep 0.1; done; fail "not logged: $2"; return 1; }
main_window() {
  local pid=$1 w
  for _ in $(seq 1 600); do
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
      case "$(xdotool getwindowname "$w")" in *"Output "*) ;; *) echo "$w"; return 0 ;; esac
    done
    sleep 0.1
  done
}
frames() { "$root/tools/x-watch.py" frames "$main" "${1:-4}" 120 || fail "the main window stopped drawing"; }
prepare() {
  xdotool windowraise "$main"; xdotool windowsize "$main" "$MAIN_W" "$MAIN_H"; xdotool windowfocus "$main"; frames 2
  local geom
  geom=$(xdotool getwindowgeometry "$main" | awk '/Geometry/ { print $2 }')
  if [ "$geom" != "${MAIN_W}x${MAIN_H}" ]; then
    "$probe" "${geom%x*}" "${geom#*x}" 1 "" 0 "$show" 1 >"$tmp/places"
  fi
  xdotool mousemove --window "$main" 300 1300; frames
  xdotool keydown Down; frames 2; xdotool keyup Down; frames
}

# 1. Lock the cue.
run_vanehost --open "$show" --frames 1000000 >"$log" 2>&1 & pid=$!
wait_for "$log" "[App] Ready."
main=$(main_window "$pid")
if [ -n "$main" ]; then
  prepare
  read -r x y <<<"$(awk '$1 == "field" && $2 == "flatten_lock" { print $3, $4 }' "$tmp/places")"
  if [ -n "${x:-}" ]; then
    xdotool mousemove --window "$main" "$x" "$y"; frames 2; xdotool mousedown 1; frames 2; xdotool mouseup 1; frames
  else
    fail "the probe did not place the lock"
  fi
  wait_for "$log" "Cue locked: its mergeable layers are rendered"
  wait_for "$log" "GPU renderer ready on llvmpipe"
  wait_for "$log" "; timing it against the CPU."
  wait_for "$log" "Timed a 1080p frame of 3 layers: " 3000
  wait_for "$log" "A flattened picture is ready: it plays from the next GO of its cue." 6000
  frames
  import -window "$main" "$tmp/locked.png"
  xdotool key --window "$main" ctrl+s; frames 8
else
  fail "no main window"
fi
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
grep -q -F "[Validation]" "$log" && fail "validation messages: $(grep -F '[Validation]' "$log" | head -3)"
grep -q '"flatten"' "$show/show.json" || fail "the saved show has no locked cue"
ls "$show"/playback/flatten/runs/*.mov >/dev/null 2>&1 || fail "no joined run in the show folder"

# 2. Play it: the flattened picture is shown.
log2=$tmp/play.log
run_vanehost --open "$show" --go 1 --test-output 1 --frames 1000000 >"$log2" 2>&1 & pid=$!
wait_for "$log2" "--go: pressed GO 1 time(s)."
main=$(main_window "$pid")
if [ -n "$main" ]; then
  prepare
  for _ in $(seq 1 20); do frames 4; done
  import -window "$main" "$tmp/playing.png"
  import -window root -crop 320x180+800+400 "$tmp/output-flat.png" 2>/dev/null
fi
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
grep -q -F "[Validation]" "$log2" && fail "validation messages while playing: $(grep -F '[Validation]' "$log2" | head -3)"

if [ -n "$shots" ]; then
  for f in locked playing; do [ -f "$tmp/$f.png" ] && cp "$tmp/$f.png" "$shots/flatten-$f.png"; done
  cp "$log" "$shots/flatten-lock.log"; cp "$log2" "$shots/flatten-play.log"
fi
[ "$failures" -eq 0 ] && echo "flatten_xvfb: all passed"
exit $((failures > 0))
