#!/usr/bin/env bash
# The main window as an operator meets it, under Xvfb on lavapipe with validation on: the
# first run's layout and transport fit, a screenshot of the Show screen, a click on the
# Tracking tab, a splitter dragged and found in place after a restart, and a 144 dpi display.
# Usage: interface_xvfb.sh VANEHOST LAYOUT_PROBE [PRELOAD] [SCREENSHOT_FOLDER]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1
probe=$2
preload=${3:-}
shots=${4:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export VH_AUDIO_BACKEND=null VH_VULKAN_VALIDATION=1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "$shots" ] && mkdir -p "$shots"

mkdir -p "$tmp/bin"
cat >"$tmp/bin/run_vanehost" <<WRAP
#!/usr/bin/env bash
if [ -n "$preload" ]; then exec env LD_PRELOAD="$preload" "$exe" "\$@"; else exec "$exe" "\$@"; fi
WRAP
chmod +x "$tmp/bin/run_vanehost"
export PATH=$tmp/bin:$PATH
export PROBE=$probe

# -noreset: the server keeps its resources (Xft.dpi) between the clients of one run.
xvfb() { "$root/tools/with-xvfb.sh" "-screen 0 2560x1440x24 -noreset" "$@"; }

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
clean_run() {
  local log=$1
  grep -q "\[Validation\]" "$log" && fail "validation messages in $log: $(grep -m3 '\[Validation\]' "$log")"
  grep -q "ERROR" "$log" && fail "errors in $log: $(grep -m3 ERROR "$log")"
}

# The Show screen has its splitter between cue list and centre at x 493; the Tracking screen is
# one card from side to side, so that column is card there, not the gap between two cards. The
# tab run shoots once that pixel changes, and the check below judges the screenshot.
lum() { convert "$1" -crop 1x1+493+300 -format '%[fx:int(255*luminance)]' info: 2>/dev/null || echo 0; }
export -f lum

# Helpers run inside the X server's shell: start vanehost, wait for its window and for a log line, and
# quit it through File > Quit (positions from the layout probe).
cat >"$tmp/bin/session" <<'SESSION'
#!/usr/bin/env bash
# session LOG SCALE LAYOUT_FILE -- steps...
log=$1; scale=$2; layout=$3; shift 3
run_vanehost --frames 5000 >"$log" 2>&1 & pid=$!
wid=$(timeout 60 xdotool search --sync --name Cuevane | head -1)
wait_for() { for _ in $(seq 1 600); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; return 1; }
# The probe's answer for the default layout depends on nothing else: asked once per window size.
probe() {
  [ -n "$layout" ] && { "$PROBE" "$width" "$height" "$scale" "$layout" "${screen:-0}"; return; }
  local cache=$TMPD/probe-$width-$height-$scale-${screen:-0}.txt
  [ -s "$cache" ] || "$PROBE" "$width" "$height" "$scale" "" "${screen:-0}" >"$cache"
  cat "$cache"
}
at() { probe | awk -v k="$1" -v n="$2" '$1 == k && $2 == n { print $3, $4 }'; }
geom=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ { print $2 }')
width=${geom%x*}; height=${geom#*x}
wait_for "Transport sized to its keys" || wait_for "Ready."
sleep 1
for step in "$@"; do eval "$step"; done
read -r qx qy <<<"$(at menu File)"
xdotool mousemove --window "$wid" "$qx" "$qy" click 1; sleep 1
read -r qx qy <<<"$(at menu Quit)"
xdotool mousemove --window "$wid" "$qx" "$qy" click 1
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
wait "$pid"
SESSION
chmod +x "$tmp/bin/session"

layout=$tmp/config/Brackenfold/vanehost/layout-2.ini
export XDG_CONFIG_HOME=$tmp/config SHOTS=$tmp TMPD=$tmp WATCH=$root/tools/x-watch.py

# 1. Ten frames with no settings: the default layout, then the transport fitted to its keys.
xvfb bash -c 'run_vanehost --frames 10' >"$tmp/first.log" 2>&1 || fail "--frames 10 exited $?"
expect_in_order "$tmp/first.log" "[UI] Interface scale 1 " "[UI] Default layout applied." \
  "[UI] Transport sized to its keys: 304 of " "[App] Ran 10 frames"
grep -q "Transport sized to its keys: 304 of [0-9]* px; the panel below has the rest." "$tmp/first.log" ||
  fail "the transport line does not read as it should"
clean_run "$tmp/first.log"
[ -f "$layout" ] || fail "no layout file was written at shutdown"
grep -q "^\[VhDock\]\[MainDockSpace\]" "$layout" || fail "the layout file lacks the Show screen's arrangement"

# 2. The Show screen, then a click on the Tracking tab; a screenshot of each. Then back on the
# Show screen (3.) the splitter between its left part and its right column is dragged 150 px
# left; after a restart it is where it was left. Each step of the pointer waits for frames
# drawn after it: frames come slowly under the sanitizers and on a loaded machine, and a press,
# the move and the release must each be seen in a frame of their own. One run does
# both: the drag is on the Show screen's own layout, which the visit to Tracking leaves alone.
rm -rf "$tmp/config"
xvfb session "$tmp/tabs.log" 1 "" \
  'import -window "$wid" "$SHOTS/show.png"; gap=$(/usr/bin/python3 "$WATCH" pixel "$wid" 493 300)' \
  'read -r x y <<<"$(at tab Tracking)"; xdotool mousemove --window "$wid" $x $y click 1' \
  'for _ in $(seq 1 5); do /usr/bin/python3 "$WATCH" until-not "$wid" 493 300 "$gap" 10; import -window "$wid" "$SHOTS/tracking.png"; [ "$(lum "$SHOTS/tracking.png")" -gt "$(lum "$SHOTS/show.png")" ] && break; done' \
  'read -r x y <<<"$(at tab Show)"; xdotool mousemove --window "$wid" $x $y click 1' \
  '/usr/bin/python3 "$WATCH" until "$wid" 493 300 "$gap" 30' \
  'drawn() { /usr/bin/python3 "$WATCH" frames "$wid" 4 120; }; read -r x y <<<"$(at splitter 0)"; echo "$x" >"$TMPD/before"; xdotool mousemove --window "$wid" $x $y; drawn; xdotool mousedown 1; drawn; xdotool mousemove_relative -- -150 0; drawn; xdotool mouseup 1; drawn' \
  || fail "the tab and drag run exited $?"
clean_run "$tmp/tabs.log"
grep -q "Ran 5000 frames" "$tmp/tabs.log" && fail "File > Quit did not end the run"
for shot in show tracking; do
  [ -f "$tmp/$shot.png" ] || { fail "no $shot screenshot"; continue; }
  size=$(identify -format '%wx%h' "$tmp/$shot.png")
  [ "$size" = 1600x900 ] || fail "the $shot screenshot is $size, not 1600x900"
  [ -n "$shots" ] && cp "$tmp/$shot.png" "$shots/"
done
grep -q "^\[VhDock\]\[Dock/Tracking\]" "$layout" || fail "the Tracking screen was never shown (no arrangement saved)"
if [ -f "$tmp/show.png" ] && [ -f "$tmp/tracking.png" ]; then
  gap_show=$(lum "$tmp/show.png")
  gap_tracking=$(lum "$tmp/tracking.png")
  [ "$gap_tracking" -gt "$gap_show" ] || fail "the Tracking screen does not look like one card ($gap_show vs $gap_tracking)"
fi

# 3. The drag (above), then a restart.
before=$(cat "$tmp/before" 2>/dev/null || echo 0)
after=$("$probe" 1600 900 1 "$layout" | awk '$1 == "splitter" && $2 == 0 { print $3 }')
[ -n "$after" ] && [ $((before - after)) -ge 140 ] && [ $((before - after)) -le 160 ] ||
  fail "the splitter was at $before and is at ${after:-nowhere} after the drag, not 150 px left"
cp "$layout" "$tmp/dragged.ini"
xvfb bash -c 'run_vanehost --frames 10' >"$tmp/restart.log" 2>&1 || fail "the restart exited $?"
clean_run "$tmp/restart.log"
grep -q "Default layout applied." "$tmp/restart.log" && fail "the restart laid the Show screen out afresh"
again=$("$probe" 1600 900 1 "$layout" | awk '$1 == "splitter" && $2 == 0 { print $3 }')
[ "$again" = "$after" ] || fail "after a restart the splitter is at $again, not $after"

# 4. A 144 dpi display: the window opens at 2400 x 1350 with the interface at 1.5.
rm -rf "$tmp/config"
xvfb bash -c 'echo "Xft.dpi: 144" | xrdb -nocpp -merge && run_vanehost --frames 10' >"$tmp/dpi.log" 2>&1 ||
  fail "the 144 dpi run exited $?"
expect_in_order "$tmp/dpi.log" "[UI] Interface scale 1.5 " "[Vulkan] UI swapchain 2400x1350," \
  "[UI] Default layout applied." "[UI] Transport sized to its keys: 456 of "
clean_run "$tmp/dpi.log"

if [ "$failures" != 0 ]; then
  for f in first tabs restart dpi; do echo "--- $f.log"; tail -n 40 "$tmp/$f.log"; done
  exit 1
fi
echo "interface under Xvfb: all checks passed"
