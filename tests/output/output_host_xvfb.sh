#!/usr/bin/env bash
# The program's test output on a real display, under Xvfb on lavapipe with validation on: the
# output waits for Go live on the interface's display, opens full screen and shows the grid
# (checked pixel by pixel in a screenshot) and the run ends through its closing stages; Escape
# pressed twice within a second on its window takes it off, while presses 2 s apart or a held
# key do not; a display that is not there is told. Usage: output_host_xvfb.sh VANEHOST PATTERN_CHECK [PRELOAD] [SCREENSHOT_FOLDER]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1
check=$2
preload=${3:-}
shots=${4:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config VH_AUDIO_BACKEND=null VH_VULKAN_VALIDATION=1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "$shots" ] && mkdir -p "$shots"

mkdir -p "$tmp/bin"
cat >"$tmp/bin/run_vanehost" <<WRAP
#!/usr/bin/env bash
if [ -n "$preload" ]; then exec env LD_PRELOAD="$preload" "$exe" "\$@"; else exec "$exe" "\$@"; fi
WRAP
chmod +x "$tmp/bin/run_vanehost"
export PATH=$tmp/bin:$PATH TMPD=$tmp

xvfb() { "$root/tools/with-xvfb.sh" "-screen 0 ${SCREEN:-640x480}x24" "$@"; }

expect_in_order() {
  local log=$1; shift
  local at=0 pattern line
  for pattern in "$@"; do
    line=$(grep -n -F -- "$pattern" "$log" | awk -F: -v at="$at" '$1 > at { print $1; exit }')
    if [ -z "$line" ]; then
      fail "'$pattern' missing (or out of order) in $log"
      return
    fi
    at=$line
  done
}

# 1. The grid on display 1, in a run that ends through its closing stages.
xvfb bash -c '
  log=$TMPD/grid.log
  run_vanehost --frames 200 --test-output 1:grid >"$log" 2>&1 & pid=$!
  for _ in $(seq 1 1200); do grep -q -F "Output 1 ready (made in " "$log" && break; sleep 0.1; done
  sleep 0.5
  import -window root "$TMPD/grid.png"
  wait $pid'
code=$?
[ "$code" = 0 ] || fail "the grid run exited $code, not 0"
expect_in_order "$tmp/grid.log" \
  "info  [Display] 1 display found: " \
  " shows the interface. Going live covers it; waiting for Go live anyway." \
  "info  [Output] Output 1: going live on the interface's display (operator confirmed)." \
  "info  [Output] Output 1 opened full screen on Display 1 · " \
  "info  [Output] Output 1 ready (made in " \
  "[App] Ran 200 frames (--frames); exiting." \
  "[App] Closing: the outputs." \
  "[App] Closing: the engine." \
  "[App] Closing: the renderer." \
  "[App] Shutting down." \
  "[App] Closing: the remaining parts"
grep -q "\[Validation\]" "$tmp/grid.log" && fail "validation messages: $(grep -m3 '\[Validation\]' "$tmp/grid.log")"
grep -q "ERROR" "$tmp/grid.log" && fail "errors in the grid run: $(grep -m3 ERROR "$tmp/grid.log")"
if [ -f "$tmp/grid.png" ]; then
  [ -n "$shots" ] && cp "$tmp/grid.png" "$shots/test-output-grid.png"
  "$check" "$tmp/grid.png" 0 1 >"$tmp/check.txt" 2>&1 || fail "the screenshot is not the grid: $(cat "$tmp/check.txt")"
  grep -q "^line1: OUTPUT 1  640x480  60 HZ$" "$tmp/check.txt" ||
    fail "the grid's text is not OUTPUT 1  640x480  60 HZ: $(cat "$tmp/check.txt")"
else
  fail "no screenshot was taken"
fi

# 2. Escape on the output window. Key presses are timed when the main loop polls them, and a
# frame of the interface takes a few tenths of a second on a busy software GPU, so the pair
# that must not count is 3 s apart here (the 1.2 s case is proven on the host's own clock in
# the unit tests). The run is stopped once the presses were seen.
xvfb bash -c '
  log=$TMPD/esc.log
  wait_for() { for _ in $(seq 1 1200); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; return 1; }
  run_vanehost --frames 1000000 --test-output 1:grid >"$log" 2>&1 & pid=$!
  wait_for "Output 1 ready (made in " || { kill $pid; exit 3; }
  # No window manager focuses the output window: the operator'"'"'s keys are sent to it.
  wid=$(timeout 60 xdotool search --sync --onlyvisible --name "^Cuevane - Output 1\$" | head -1)
  xdotool windowfocus "$wid"
  sleep 0.5
  xdotool keydown Escape; sleep 1.6; xdotool keyup Escape
  sleep 1.5
  xdotool key Escape; sleep 3; xdotool key Escape
  sleep 1.5
  grep -q "Esc pressed twice" "$log" && echo "taken off by a held key or presses 3 s apart" >>"$TMPD/steps"
  # A pair 0.1 s apart; a frame slower than a second can stretch one pair past the limit, so a
  # second and a third pair follow while the output is still up.
  taken=0
  for _ in 1 2 3; do
    xdotool key --delay 100 Escape Escape
    for _ in $(seq 1 100); do grep -q -F "Output 1 taken off its display." "$log" && { taken=1; break; }; sleep 0.1; done
    [ $taken = 1 ] && break
  done
  [ $taken = 1 ] || echo "three pairs of presses 0.1 s apart did not take it off" >>"$TMPD/steps"
  sleep 1
  kill $pid; wait $pid 2>/dev/null; exit 0'
[ -f "$tmp/steps" ] && while read -r line; do fail "$line"; done <"$tmp/steps"
expect_in_order "$tmp/esc.log" \
  "info  [Output] Output 1 ready (made in " \
  "info  [Output] Output 1: Esc pressed twice on its display; taking it off." \
  "info  [Output] Output 1 taken off its display."
n=$(grep -c -F "Esc pressed twice on its display" "$tmp/esc.log")
[ "$n" = 1 ] || fail "the output was taken off $n times, not once"
grep -q "\[Validation\]" "$tmp/esc.log" && fail "validation messages: $(grep -m3 '\[Validation\]' "$tmp/esc.log")"
grep -q "ERROR" "$tmp/esc.log" && fail "errors in the Escape run: $(grep -m3 ERROR "$tmp/esc.log")"

# 3. A display that is not there.
xvfb bash -c 'run_vanehost --frames 5 --test-output 2:bars' >"$tmp/missing.log" 2>&1
code=$?
[ "$code" = 0 ] || fail "the run with a missing display exited $code, not 0"
expect_in_order "$tmp/missing.log" "info  [Output] Output 1 added." "WARN  [App] --test-output: there is no display 2."
grep -q "opened full screen" "$tmp/missing.log" && fail "a window opened for a display that is not there"

if [ "$failures" != 0 ]; then
  for f in steps grid.log esc.log missing.log; do [ -f "$tmp/$f" ] && { echo "--- $f"; cat "$tmp/$f"; }; done
  exit 1
fi
echo "output host under Xvfb: all checks passed"
