#!/usr/bin/env bash
# The show machine as an operator meets it, under Xvfb on lavapipe, with a fake zenity that
# answers the pickers. A show of three 1080p HAP Q clips made with ffmpeg is opened; Show screen,
# Status > Machine, "Load a profile..." picks a low-spec profile: the log names the show machine
# and the three cues it may not manage; Ctrl+S keeps the profile in show.json; the Machine panel
# is photographed (machine_panel.png, and scrolled to its foot, machine_cues.png); Down selects
# cue 1, the inspector is scrolled to its cost block and a click opens its "Why"
# (inspector_cost.png); then "Measure with a test file", Stop: "Not measured: cancelled." and no
# test file is left (machine_measure.png). The drive test file is written and read through a
# slowed-down drive (a preloaded shim that waits 25 ms per 4 MB block of that file only), so the
# measurement lasts seconds, as on a show computer's drive, and Stop meets it running. A run by
# hand: not registered in CTest.
# Usage: machine_xvfb.sh VANEHOST LAYOUT_PROBE MAKE_MACHINE_SHOW [PRELOAD] [SCREENSHOT_FOLDER]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1
probe=$2
maker=$3
preload=${4:-}
shots=${5:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export VH_AUDIO_BACKEND=null XDG_CONFIG_HOME=$tmp/config TMPD=$tmp PROBE=$probe
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "$shots" ] && mkdir -p "$shots"

mkdir -p "$tmp/bin" "$tmp/show/media"
cat >"$tmp/slow_drive.c" <<'SHIM'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>
static volatile int slow_fd[1024];
static int mark(int fd, const char* path) {
  if (fd >= 0 && fd < 1024) slow_fd[fd] = path && strstr(path, ".cuevane-drive-test.bin") != NULL;
  return fd;
}
#define OPEN_SHIM(NAME)                                                          \
  int NAME(const char* path, int flags, ...) {                                   \
    static int (*real)(const char*, int, ...);                                   \
    if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #NAME);   \
    mode_t mode = 0; va_list ap; va_start(ap, flags);                           \
    if (flags & (O_CREAT | O_TMPFILE)) mode = va_arg(ap, mode_t);                \
    va_end(ap);                                                                  \
    return mark(real(path, flags, mode), path);                                  \
  }
OPEN_SHIM(open)
OPEN_SHIM(open64)
static void wait_if_slow(int fd) { if (fd >= 0 && fd < 1024 && slow_fd[fd]) usleep(25000); }
ssize_t read(int fd, void* b, size_t n) {
  static ssize_t (*real)(int, void*, size_t);
  if (!real) real = (ssize_t (*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  wait_if_slow(fd);
  return real(fd, b, n);
}
ssize_t write(int fd, const void* b, size_t n) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  wait_if_slow(fd);
  return real(fd, b, n);
}
SHIM
cc -shared -fPIC -O1 -o "$tmp/slow_drive.so" "$tmp/slow_drive.c" -ldl || { echo "FAIL: the slow-drive shim did not build"; exit 1; }
cat >"$tmp/bin/run_vanehost" <<WRAP
#!/usr/bin/env bash
exec env LD_PRELOAD="$preload${preload:+ }$tmp/slow_drive.so" "$exe" "\$@"
WRAP
cat >"$tmp/bin/zenity" <<ZEN
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a" >>"$tmp/zenity-args"; done
case "\$*" in
  *"Load the show machine's profile"*) echo "$tmp/low-spec.json" ;;
esac
ZEN
chmod +x "$tmp/bin/run_vanehost" "$tmp/bin/zenity"
export PATH=$tmp/bin:$PATH

for name in a b c; do
  ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=2" -c:v hap -format hap_q \
    "$tmp/show/media/$name.mov" || { echo "FAIL: ffmpeg could not make $name.mov"; exit 1; }
done
"$maker" "$tmp/show" a.mov b.mov c.mov >/dev/null || { echo "FAIL: the show could not be written"; exit 1; }

# A small computer: two cores, a slow drive, slow unpacking, a small integrated GPU.
python3 - "$tmp/low-spec.json" <<'PY'
import json, sys
json.dump({"kind": "cuevane-machine-profile", "version": 1, "name": "Booth NUC", "made": "2026-03-01 09:30",
           "os": "Linux", "cpu": {"name": "Small CPU", "cores": 2}, "memory_bytes": 4000000000,
           "gpus": [{"name": "Small GPU", "vendor": "Intel", "type": "integrated", "memory_bytes": 1000000000,
                     "used": True}],
           "displays": [{"name": "HDMI", "width": 1920, "height": 1080, "refresh_hz": 60}],
           "unpack_bytes_per_s_core": 20000000,
           "drive": {"bytes_per_s": 5000000, "measured_bytes": 200000000, "path": "D:/show", "when": "2026-03-01 09:30"}},
          open(sys.argv[1], "w"), indent=2)
PY

xvfb() { "$root/tools/with-xvfb.sh" "-screen 0 1920x1200x24 -noreset" "$@"; }

# A first short run writes the default layout and this computer's profile; the profile is then
# told that the show's media drive was measured, so no measurement starts by itself while the
# show is open (its status line would move the panel's buttons from where the probe saw them).
xvfb bash -c 'run_vanehost --frames 3' >"$tmp/first.log" 2>&1 || fail "the first run exited $?"
export LAYOUT=$tmp/config/Brackenfold/vanehost/layout-2.ini
[ -f "$LAYOUT" ] || fail "no layout file after the first run"
profile=$(find "$tmp/config" -name machine-profile.json | head -1)
if [ -n "$profile" ]; then
  python3 - "$profile" "$tmp/show/media" <<'PY'
import json, sys
p = json.load(open(sys.argv[1]))
p["drive"] = {"bytes_per_s": 500000000, "measured_bytes": 1000000000, "path": sys.argv[2], "when": "2026-03-01 09:00"}
json.dump(p, open(sys.argv[1], "w"), indent=2)
PY
else
  fail "no machine-profile.json after the first run"
fi
# The Status group gets most of the left column (the cue list keeps room for the three cues), so
# the Machine panel's buttons are on screen where the probe finds them, not below its fold.
python3 - "$LAYOUT" <<'PY' || fail "the layout's left column split was not found"
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
dock = text.index("[VhDock][MainDockSpace]")
found = re.compile(r"^Node=S,y,[0-9.]+$", re.M).search(text, dock)
assert found, "no split"
open(sys.argv[1], "w", encoding="utf-8").write(text[:found.start()] + "Node=S,y,0.360000" + text[found.end():])
PY
"$PROBE" 1800 1100 1 "$LAYOUT" >"$tmp/probe.txt"

cat >"$tmp/bin/session" <<'SESSION'
#!/usr/bin/env bash
log=$TMPD/run.log
run_vanehost --open "$TMPD/show" --frames 1000000 >"$log" 2>&1 & pid=$!
wid=$(timeout 120 xdotool search --sync --onlyvisible --name Cuevane | head -1)
wait_for() { for _ in $(seq 1 600); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; return 1; }
note() { echo "$*" >>"$TMPD/steps"; }
[ -n "$wid" ] || { note "no main window"; kill $pid; wait $pid; exit 0; }
xdotool windowsize "$wid" 1800 1100
for _ in $(seq 1 100); do
  xdotool getwindowgeometry "$wid" 2>/dev/null | grep -q "Geometry: 1800x1100" && break
  sleep 0.2
done
# The transport is sized on the first run only: this run opens with the saved layout.
wait_for "Ready."
sleep 2
at() { awk -v k="$1" -v n="$2" '$1 == k && $2 == n { print $3, $4 }' "$3"; }
click_at() {
  xdotool mousemove --window "$wid" "$1" "$2"; sleep 0.4
  xdotool mousedown 1; sleep 0.4
  xdotool mouseup 1; sleep 1
}
click() {
  local x y
  read -r x y <<<"$(at "$1" "$2" "${3:-$TMPD/probe.txt}")"
  [ -n "$x" ] || { note "the probe did not find $1 $2"; return 1; }
  click_at "$x" "$y"
}
xdotool key --window "$wid" ctrl+1; sleep 0.5
click tab Status
click page Machine
click machine "Load_a_profile…"
wait_for "Show machine: Booth NUC" || note "load: no show machine line"
wait_for "cue(s) may ask more than" || note "load: no over-budget line"
sleep 1
xdotool key --window "$wid" ctrl+s
wait_for "Saved" || sleep 3
xdotool mousemove --window "$wid" 5 1090; sleep 1.5
import -window "$wid" "$TMPD/machine_panel.png"
# The panel's foot (the cues over budget), scrolled to, then back to its top for the buttons.
read -r mx my <<<"$(at machine Measure_drive "$TMPD/probe.txt")"
if [ -n "$mx" ]; then
  xdotool mousemove --window "$wid" "$mx" "$my"; sleep 0.5
  xdotool click --repeat 15 --delay 80 5; sleep 1.5
  xdotool mousemove --window "$wid" 5 1090; sleep 1.5
  import -window "$wid" "$TMPD/machine_cues.png"
  xdotool mousemove --window "$wid" "$mx" "$my"; sleep 0.5
  xdotool click --repeat 15 --delay 80 4; sleep 1.5
fi

# Cue 1 in the inspector with its "Why" open, where the probe finds it on the saved show.
# The cost block lies below the inspector's fold: both wheel the inspector down to its end.
"$PROBE" 1800 1100 1 "$LAYOUT" 0 "$TMPD/show" 1 "" wheel:40 >"$TMPD/probe-cue.txt"
xdotool key --window "$wid" Down; sleep 1
read -r wx wy <<<"$(awk '$1 == "wheel" { print $2, $3 }' "$TMPD/probe-cue.txt")"
if [ -n "$wx" ]; then
  xdotool mousemove --window "$wid" "$wx" "$wy"; sleep 0.5
  xdotool click --repeat 40 --delay 60 5; sleep 2
else
  note "the probe gave no wheel place for the inspector"
fi
click field cost_why "$TMPD/probe-cue.txt" || note "no Why in the inspector"
xdotool mousemove --window "$wid" 5 1090; sleep 1.5
import -window "$wid" "$TMPD/inspector_cost.png"

# A measurement with a test file, stopped while it runs.
click machine Measure_with_a_test_file
sleep 0.5
import -window "$wid" "$TMPD/machine_measuring.png"
click machine Stop
wait_for "Media drive not measured: cancelled." || note "stop: no cancelled line in the log"
sleep 2
xdotool mousemove --window "$wid" 5 1090; sleep 1
import -window "$wid" "$TMPD/machine_measure.png"
kill $pid; wait $pid 2>/dev/null; exit 0
SESSION
chmod +x "$tmp/bin/session"

xvfb session || fail "the run exited $?"
[ -f "$tmp/steps" ] && while read -r line; do fail "$line"; done <"$tmp/steps"
for line in "Show machine: Booth NUC (profile made 2026-03-01 09:30)." \
  "3 cue(s) may ask more than the show machine can do; they are marked in the cue list (they still save and run)."; do
  grep -q -F -- "$line" "$tmp/run.log" || fail "'$line' not in the log"
done
grep -q -F -- "--title=Load the show machine's profile" "$tmp/zenity-args" 2>/dev/null || fail "the load picker's title"
python3 - "$tmp/show/show.json" <<'PY' || fail "show.json does not hold the show machine"
import json, sys
m = json.load(open(sys.argv[1]))["machine"]
assert m["cost_against"] is True, m
assert m["profile"]["name"] == "Booth NUC", m
PY
[ -e "$tmp/show/media/.cuevane-drive-test.bin" ] && fail "the drive test file was left in the media folder"
if [ -n "$shots" ]; then
  cp "$tmp"/machine_panel.png "$tmp"/machine_cues.png "$tmp"/inspector_cost.png "$tmp"/machine_measuring.png "$tmp"/machine_measure.png "$shots"/ 2>/dev/null
  cp "$tmp/run.log" "$shots/machine_run.log"
fi
echo "machine_xvfb: $failures failure(s)"
[ "$failures" -eq 0 ]
