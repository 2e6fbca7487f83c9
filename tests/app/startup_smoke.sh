#!/usr/bin/env bash
# Runs vanehost as a user would: a bad argument, no display, a short run with the start options
# under Xvfb with the Vulkan validation layer on, a run whose window is resized while it draws,
# of a copy without the fixture list beside it, and a run whose interface a live output covers.
# Usage: startup_smoke.sh VANEHOST [PRELOAD]
#   PRELOAD: libraries to preload into vanehost (sanitizer builds keep the Vulkan driver
#   loaded so LeakSanitizer can name it in its suppressions).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1
preload=${2:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config
export VH_AUDIO_BACKEND=null
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A wrapper on the PATH, so it also works inside the X server's shell.
mkdir -p "$tmp/bin"
cat >"$tmp/bin/run_vanehost" <<WRAP
#!/usr/bin/env bash
if [ -n "$preload" ]; then exec env LD_PRELOAD="$preload" "$exe" "\$@"; else exec "$exe" "\$@"; fi
WRAP
chmod +x "$tmp/bin/run_vanehost"
export PATH=$tmp/bin:$PATH

xvfb() { "$root/tools/with-xvfb.sh" "-screen 0 1920x1080x24" "$@"; }

# Lines that must appear in this order in the log.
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

# 1. A bad argument prints the usage and exits 2.
run_vanehost --bogus >"$tmp/bogus.out" 2>"$tmp/bogus.err"
code=$?
[ "$code" = 2 ] || fail "--bogus exited $code, not 2"
grep -q "^Usage: .*--frames N" "$tmp/bogus.out" || fail "--bogus did not print the usage"
grep -q "Unknown argument: --bogus" "$tmp/bogus.err" || fail "--bogus was not named on standard error"

# 2. No display: one sentence from the start-up and exit 1, no window.
env -u DISPLAY -u WAYLAND_DISPLAY bash -c 'run_vanehost --frames 5' >"$tmp/nodisplay.log" 2>&1
code=$?
[ "$code" = 1 ] || fail "without a display the exit code was $code, not 1"
n=$(grep -c "ERROR \[App\]" "$tmp/nodisplay.log")
[ "$n" = 1 ] || fail "without a display the start-up logged $n errors, not one sentence"
grep -q "ERROR \[App\] Could not start the windowing system (glfwInit failed)." "$tmp/nodisplay.log" ||
  fail "without a display the start-up did not say the windowing system could not start"
grep -q "Ready." "$tmp/nodisplay.log" && fail "without a display the start-up still reached Ready."

# 3. A short run on lavapipe with validation on, with the start options: GO presses once
# ready, a test output on a display that is not there, and a test drop on its frame, each
# done once.
VH_VULKAN_VALIDATION=1 xvfb bash -c \
  'run_vanehost --frames 120 --go 2 --test-output 3:bars --test-drop "10,20,3:/shows/a.mov|/shows/b.wav"' \
  >"$tmp/run.log" 2>&1
code=$?
[ "$code" = 0 ] || fail "--frames 120 with start options exited $code, not 0"
expect_in_order "$tmp/run.log" \
  "[App] Cuevane 0.1.8 starting on Linux." \
  "[Vulkan] Vulkan loader found, instance version" \
  "[App] GLFW 3." \
  ", validation on)." \
  "- Mesa, software (CPU)," \
  "[Vulkan] Using GPU" \
  "[Vulkan] Device created (queue family" \
  "[Vulkan] UI swapchain 1600x900," \
  "[App] This run's log is also written to $XDG_CONFIG_HOME/Brackenfold/vanehost/logs/vanehost.log." \
  "[App] Ready." \
  "[App] Ran 120 frames (--frames); exiting." \
  "[App] Closing: the show's workers (copies, flattening, timings)." \
  "[App] Closing: Tindrel tracking." \
  "[App] Closing: the outputs." \
  "[App] Closing: the engine." \
  "[Engine] Engine thread stopped at frame" \
  "[App] Closing: sound." \
  "[App] Closing: the renderer." \
  "[App] Shutting down." \
  "[App] Closing: the graphics device." \
  "[App] Closing: the remaining parts (media readers, inputs, Lucimesh, the show)."
expect_in_order "$tmp/run.log" \
  "[Output] Output 1 added." \
  "WARN  [App] --test-output: there is no display 3." \
  "[App] Ready." \
  "[Drop] --test-drop: 2 files dropped at 10, 20 (a.mov, b.wav)." \
  "[App] --go: pressed GO 2 time(s)." \
  "[App] Ran 120 frames (--frames); exiting."
for line in "--go: pressed GO" "--test-drop:"; do
  n=$(grep -c -F -- "$line" "$tmp/run.log")
  [ "$n" = 1 ] || fail "'$line' logged $n times, not once"
done
grep -q "\[Validation\]" "$tmp/run.log" && fail "the validation layer reported: $(grep -m3 '\[Validation\]' "$tmp/run.log")"
grep -q "ERROR" "$tmp/run.log" && fail "errors in a clean run: $(grep -m3 ERROR "$tmp/run.log")"
grep -q "Ready." "$XDG_CONFIG_HOME/Brackenfold/vanehost/logs/vanehost.log" || fail "the log file lacks the run's lines"
# The official fixture list beside the program is read at start-up.
shipped=$(dirname "$exe")/assets/tindrel-fixtures.json
n=$(/usr/bin/python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))["fixtures"]))' "$shipped")
grep -q "info  \[Tindrel\] Fixture library: $n fixtures." "$tmp/run.log" ||
  fail "the shipped fixture list ($n fixtures in $shipped) was not read"

# 4. Resizing the window while it draws rebuilds the swapchain cleanly. The present mode is
# read at every build, so its warning counts the builds. The resizes wait until the program
# draws (the window shows before the interface's fonts are baked), and each resize waits for
# the build before it: on a busy machine two resizes within one slow frame make one rebuild.
# This run is of a copy without the fixture list beside it: one warning, and it runs on.
mkdir -p "$tmp/bare"
ln "$exe" "$tmp/bare/vanehost" 2>/dev/null || cp "$exe" "$tmp/bare/vanehost"
cat >"$tmp/bin/run_bare_vanehost" <<WRAP
#!/usr/bin/env bash
if [ -n "$preload" ]; then exec env LD_PRELOAD="$preload" "$tmp/bare/vanehost" "\$@"; else exec "$tmp/bare/vanehost" "\$@"; fi
WRAP
chmod +x "$tmp/bin/run_bare_vanehost"
VH_PRESENT_MODE=Mailbox VH_VULKAN_VALIDATION=1 xvfb bash -c '
  log=$1
  builds_reach() {
    local i=0
    until [ "$(grep -c "VH_PRESENT_MODE=Mailbox is not a present mode" "$log")" -ge "$1" ]; do
      i=$((i + 1)); [ $i -lt 300 ] || return 0; sleep 0.1
    done
  }
  run_bare_vanehost --frames 100000 & pid=$!
  wid=$(timeout 20 xdotool search --sync --name Cuevane | head -1)
  for _ in $(seq 1 300); do grep -q "Ready." "$log" && break; sleep 0.1; done
  builds_reach 1
  xdotool windowsize "$wid" 1000 640
  builds_reach 2
  xdotool windowsize "$wid" 1300 760
  builds_reach 3
  sleep 1
  # Stopped as a service manager stops it: it closes in order and exits 0.
  kill -TERM $pid
  wait $pid' resize "$tmp/resize.log" >"$tmp/resize.log" 2>&1
code=$?
[ "$code" = 0 ] || fail "the resized run exited $code, not 0"
grep -q "\[Validation\]" "$tmp/resize.log" && fail "validation messages after a resize: $(grep -m3 '\[Validation\]' "$tmp/resize.log")"
grep -q "ERROR" "$tmp/resize.log" && fail "errors after a resize: $(grep -m3 ERROR "$tmp/resize.log")"
grep -q "\[App\] Asked to stop (SIGTERM); closing." "$tmp/resize.log" || fail "SIGTERM did not stop the run in order"
grep -q "\[App\] Shutting down." "$tmp/resize.log" || fail "the run stopped by SIGTERM did not shut down"
builds=$(grep -c "WARN  \[Vulkan\] VH_PRESENT_MODE=Mailbox is not a present mode (fifo, mailbox, immediate, relaxed)." "$tmp/resize.log")
[ "$builds" -ge 3 ] || fail "the swapchain was built $builds times, not once and again after each resize"
grep -q -F "WARN  [Tindrel] Tindrel's fixture library was not found beside the program ($tmp/bare/assets/tindrel-fixtures.json); only imported fixtures and the show's own are available." "$tmp/resize.log" ||
  fail "the missing fixture list was not told"

# 5. A test output goes live on the interface's own display and covers the whole interface:
# every frame still counts (--frames ends after its count, --go and --test-drop come on theirs),
# but the widget frame is built and drawn only twice a second and for the drop.
xvfb bash -c 'run_vanehost --frames 300 --go 1 --test-output 1:bars --test-drop "40,2,200:/shows/c.mov"' \
  >"$tmp/covered.log" 2>&1
code=$?
[ "$code" = 0 ] || fail "the covered run exited $code, not 0"
expect_in_order "$tmp/covered.log" \
  "[Output] Output 1 ready (made in" \
  "[Drop] --test-drop: 1 file dropped at 40, 2 (c.mov)." \
  "[App] --go: pressed GO 1 time(s)." \
  "[App] The interface was drawn in " \
  "[App] Ran 300 frames (--frames); exiting."
drawn=$(sed -n 's/.*\[App\] The interface was drawn in \([0-9]*\) of its 300 frames: a live output covered it\./\1/p' "$tmp/covered.log")
[ -n "$drawn" ] && [ "$drawn" -lt 150 ] || fail "the covered interface was drawn in '${drawn}' of its 300 frames, not under half"
grep -q "ERROR" "$tmp/covered.log" && fail "errors in the covered run: $(grep -m3 ERROR "$tmp/covered.log")"

if [ "$failures" != 0 ]; then
  for f in bogus.out nodisplay.log run.log resize.log covered.log; do echo "--- $f"; cat "$tmp/$f"; done
  exit 1
fi
echo "startup smoke: all checks passed"
