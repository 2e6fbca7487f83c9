#!/usr/bin/env bash
# The Fixtures page as an operator meets it, under Xvfb on lavapipe, with a fake zenity that
# answers the pickers. First run, no show: Setup > Fixtures, "Import GDTF..." (spot.gdtf, type
# "Spot", one mode "Mode 1"), the search "spot [user]", its hit, "+ Add fixture", then Ctrl+S
# into a new folder: the log lines, the user library file and the saved show are checked.
# Second run: a show of two fixtures sharing channels, one calibrated with six points, opened
# with the same settings folder, the search "spot" typed, photographed (fixtures.png).
# Usage: fixtures_xvfb.sh VANEHOST LAYOUT_PROBE SHOW_MAKER [PRELOAD] [SCREENSHOT_FOLDER]
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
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

mkdir -p "$tmp/bin"
cat >"$tmp/bin/run_vanehost" <<WRAP
#!/usr/bin/env bash
if [ -n "$preload" ]; then exec env LD_PRELOAD="$preload" "$exe" "\$@"; else exec "$exe" "\$@"; fi
WRAP
# The pickers: the GDTF file for the import, a new folder for Save As; every argument recorded.
cat >"$tmp/bin/zenity" <<ZEN
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a" >>"$tmp/zenity-args"; done
case "\$*" in
  *"Import GDTF fixture files"*) echo "$tmp/spot.gdtf" ;;
  *"Save show as"*) echo "$tmp/saved" ;;
esac
ZEN
chmod +x "$tmp/bin/run_vanehost" "$tmp/bin/zenity"
export PATH=$tmp/bin:$PATH

python3 - "$tmp/spot.gdtf" <<'PY' || { echo "FAIL: no GDTF file"; exit 1; }
import sys, zipfile
xml = ('<?xml version="1.0" encoding="UTF-8"?>\n<GDTF DataVersion="1.1"><FixtureType Name="Spot" '
       'Manufacturer="Invented"><DMXModes><DMXMode Name="Mode 1"><DMXChannels>'
       '<DMXChannel Offset="1,2"><LogicalChannel Attribute="Pan"/></DMXChannel>'
       '<DMXChannel Offset="3,4"><LogicalChannel Attribute="Tilt"/></DMXChannel>'
       '</DMXChannels></DMXMode></DMXModes></FixtureType></GDTF>')
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('description.xml', xml)
PY
"$maker" "$tmp/show" >/dev/null || { echo "FAIL: the show could not be written"; exit 1; }

xvfb() { "$root/tools/with-xvfb.sh" "-screen 0 1920x1200x24 -noreset" "$@"; }

# A first short run writes the default layout; the Show screen's lower row (where the Setup
# group is) is then given most of the height, as an operator's drag of the splitter would.
xvfb bash -c 'run_vanehost --frames 3' >"$tmp/first.log" 2>&1 || fail "the first run exited $?"
export LAYOUT=$tmp/config/Brackenfold/vanehost/layout-2.ini
if [ -f "$LAYOUT" ]; then
  awk -F, 'BEGIN { OFS = "," } /^Node=S,y,/ && !done { $3 = "0.250000"; done = 1 } { print }' "$LAYOUT" >"$tmp/layout.ini" &&
    cp "$tmp/layout.ini" "$LAYOUT"
else
  fail "no layout file after the first run"
fi

# session NAME ARGS...: runs vanehost, opens Setup > Fixtures and runs the steps in $STEPS.
cat >"$tmp/bin/session" <<'SESSION'
#!/usr/bin/env bash
name=$1; shift
log=$TMPD/$name.log
run_vanehost "$@" --frames 1000000 >"$log" 2>&1 & pid=$!
wid=$(timeout 120 xdotool search --sync --onlyvisible --name Cuevane | head -1)
wait_for() { for _ in $(seq 1 600); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; return 1; }
note() { echo "$*" >>"$TMPD/steps"; }
[ -n "$wid" ] || { note "$name: no main window"; kill $pid; wait $pid; exit 0; }
xdotool windowsize "$wid" 1800 1100
for _ in $(seq 1 100); do
  xdotool getwindowgeometry "$wid" 2>/dev/null | grep -q "Geometry: 1800x1100" && break
  sleep 0.2
done
wait_for "Transport sized to its keys" || wait_for "Ready."
sleep 1
[ -s "$TMPD/probe.txt" ] || "$PROBE" 1800 1100 1 "$LAYOUT" >"$TMPD/probe.txt"
at() { awk -v k="$1" -v n="$2" '$1 == k && $2 == n { print $3, $4 }' "$TMPD/probe.txt"; }
click() {
  local x y
  read -r x y <<<"$(at "$1" "$2")"
  [ -n "$x" ] || { note "$name: the probe did not find $1 $2"; return 1; }
  # Held over a few frames: a loaded machine may draw the interface at a few frames a second.
  xdotool mousemove --window "$wid" "$x" "$y"; sleep 0.4
  xdotool mousedown 1; sleep 0.4
  xdotool mouseup 1; sleep 1
}
xdotool key --window "$wid" ctrl+1; sleep 0.5
click tab Setup
click page Fixtures
eval "$STEPS"
xdotool mousemove --window "$wid" 5 1090; sleep 1.5
import -window "$wid" "$TMPD/$name.png"
kill $pid; wait $pid 2>/dev/null; exit 0
SESSION
chmod +x "$tmp/bin/session"

# 1. Import, add, save.
export STEPS='
click fixtures import
wait_for "imported into this computer" || note "import: no count in the log"
click fixtures search; xdotool type --delay 60 "spot [user]"; sleep 1
click fixtures hit_0
click fixtures add
wait_for "Fixture 1: " || note "add: no fixture line"
xdotool key --window "$wid" ctrl+s
for _ in $(seq 1 100); do [ -f "$TMPD/saved/show.json" ] && break; sleep 0.2; done
'
xvfb session import || fail "the first run exited $?"
for line in "GDTF spot.gdtf: Spot [User]" "1 fixture imported into this computer's library." \
  "Add fixture Spot [User] 1." "Fixture 1: Spot [User] 1 (Spot [User], Mode 1)."; do
  grep -q -F -- "$line" "$tmp/import.log" || fail "'$line' not in the log"
done
grep -q -F -- "--title=Import GDTF fixture files" "$tmp/zenity-args" || fail "the picker's title"
grep -q -F -- "--file-filter=GDTF files | *.gdtf" "$tmp/zenity-args" || fail "the picker's filter"
grep -q -F -- "--filename=$HOME/" "$tmp/zenity-args" || fail "the picker's start folder"
user_file=$(find "$tmp/config" -name tindrel-fixtures-user.json | head -1)
[ -n "$user_file" ] || fail "no tindrel-fixtures-user.json in the settings folder"
if [ -f "$tmp/saved/show.json" ]; then
  grep -q "Spot \[User\] 1" "$tmp/saved/show.json" || fail "the saved show does not hold the fixture"
else
  fail "Ctrl+S wrote no show.json"
fi

# 2. The two-fixture show with the imported library.
export STEPS='click fixtures search; xdotool type --delay 60 "spot"; sleep 1'
xvfb session fixtures --open "$tmp/show" || fail "the second run exited $?"
grep -q "Setup taken from the show." "$tmp/fixtures.log" || fail "the show's setup was not taken"

[ -f "$tmp/steps" ] && while read -r line; do fail "$line"; done <"$tmp/steps"
# The pictures: fixtures-import.png (the first run) and fixtures.png (the two-fixture show).
for shot in import fixtures; do
  [ -f "$tmp/$shot.png" ] || { fail "no $shot screenshot"; continue; }
  target=fixtures-$shot.png
  [ "$shot" = fixtures ] && target=fixtures.png
  [ -n "$shots" ] && cp "$tmp/$shot.png" "$shots/$target"
done
# Pixels of a colour (within a fuzz) in a picture: the orange "16 !" and the green "Calibrated (6)".
count() { convert "$1" -fuzz "$3" -fill black +opaque "$2" -fill white -opaque "$2" -format "%[fx:int(mean*w*h+0.5)]" info:; }
if [ -f "$tmp/fixtures.png" ]; then
  for want in "#ffb03a 20 orange" "#3dd68c 20 green"; do
    read -r colour least what <<<"$want"
    n=$(count "$tmp/fixtures.png" "$colour" 10%)
    [ "${n:-0}" -ge "$least" ] || fail "$what text: $n pixels of $colour, fewer than $least"
  done
fi
for f in import fixtures; do
  grep -q "ERROR" "$tmp/$f.log" && fail "errors in the $f run: $(grep -m3 ERROR "$tmp/$f.log")"
done

if [ "$failures" != 0 ]; then
  for f in import fixtures; do echo "--- $f.log"; tail -n 40 "$tmp/$f.log"; done
  exit 1
fi
echo "Fixtures page under Xvfb: all checks passed"
