#!/usr/bin/env bash
# By hand (not in CTest): the Tavik item card in the running program, under Xvfb on lavapipe.
# The show of make_tavik_show (cue 1 holds the item "Wall wash" on the canvas Wall: 50 % on its
# master intensity and layer 1's 16-bit playhead) is opened; Down selects cue 1, a click on the
# item's row in the inspector (placed by the layout probe) draws its card, "+ Channel" opens its
# popup and the pointer rests on "More…" (OUT/tavik-item-card-running.png). Then the Stage
# panel's list selects the canvas and the device (OUT/lucimesh-canvas-card-running.png,
# OUT/lucimesh-device-card-running.png), and the device card's "Open in Lucimesh" shows the
# Lucimesh screen (OUT/lucimesh-screen-from-card.png). The list and button places are those of
# this layout at 1600 x 1400.
# Usage: tavik_cards_xvfb.sh VANEHOST LAYOUT_PROBE MAKE_TAVIK_SHOW OUT_FOLDER
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1 probe=$2 make_show=$3 out=$4
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config VH_AUDIO_BACKEND=null
mkdir -p "$XDG_CONFIG_HOME"
"$make_show" "$tmp/show" >/dev/null || { echo "FAIL: the show was not written"; exit 1; }
export W=1600 H=1400
"$probe" "$W" "$H" 1 "" 0 "$tmp/show" 1 >"$tmp/places-cue" || { echo "FAIL: the probe failed"; exit 1; }
# With "Timing and fades" folded, so the channels and "+ Channel" are on the window.
"$probe" "$W" "$H" 1 "" 0 "$tmp/show" 1 wash1 fold:tavik/fixture:wash1/start >"$tmp/places-item" ||
  { echo "FAIL: the probe failed"; exit 1; }

cat >"$tmp/session" <<SESSION
#!/usr/bin/env bash
log=$tmp/run.log
"$exe" --open "$tmp/show" --frames 6000 >"\$log" 2>&1 & pid=\$!
wait_for() { for _ in \$(seq 1 600); do grep -q -F -- "\$1" "\$log" && return 0; sleep 0.1; done; return 1; }
wid=\$(timeout 60 xdotool search --sync --name Cuevane | head -1)
frames() { "$root/tools/x-watch.py" frames "\$wid" "\${1:-4}" 120 || echo "the window stopped drawing" >"$tmp/problem"; }
wait_for "[App] Ready." || echo "never ready" >"$tmp/problem"
xdotool windowsize "\$wid" $W $H; frames
at() { awk -v k="\$1" -v n="\$2" '\$1 == k && \$2 == n { print \$3, \$4 }' "$tmp/places-\$3"; }
xdotool windowfocus "\$wid"; frames 2
xdotool key --window "\$wid" Down; frames
read -r x y <<<"\$(at field layer/wash1 cue)"
xdotool mousemove --window "\$wid" "\$x" "\$y"; frames 2; xdotool click 1; frames
read -r x y <<<"\$(at fold wash1/start item)"
xdotool mousemove --window "\$wid" "\$x" "\$y"; frames 2; xdotool click 1; frames
read -r x y <<<"\$(at field tavik/add item)"
xdotool mousemove --window "\$wid" "\$x" "\$y"; frames 2; xdotool click 1; frames
# "More…" lies under the popup's caption, its one entry and a separator.
xdotool mousemove --window "\$wid" "\$((x + 10))" "\$((y + 93))"; frames 6
import -window "\$wid" "$out/tavik-item-card-running.png"
xdotool key --window "\$wid" Escape; frames 2
# The Stage panel's Lucimesh list on this layout: the canvas "Wall", then the device "Bar";
# then the device card's "Open in Lucimesh" (where it stands on this layout).
xdotool mousemove --window "\$wid" 540 370; frames 2; xdotool click 1; frames 6
import -window "\$wid" "$out/lucimesh-canvas-card-running.png"
xdotool mousemove --window "\$wid" 533 392; frames 2; xdotool click 1; frames 6
import -window "\$wid" "$out/lucimesh-device-card-running.png"
xdotool mousemove --window "\$wid" 1246 593; frames 2; xdotool click 1; frames 8
import -window "\$wid" "$out/lucimesh-screen-from-card.png"
kill \$pid; wait \$pid 2>/dev/null
SESSION
chmod +x "$tmp/session"
"$root/tools/with-xvfb.sh" "-screen 0 2560x1440x24" "$tmp/session"
[ -f "$tmp/problem" ] && echo "FAIL: $(cat "$tmp/problem")"
grep -F "field tavik/add" "$tmp/places-item" || echo "FAIL: the probe placed no + Channel"
[ -f "$out/tavik-item-card-running.png" ] && echo "screenshot: $out/tavik-item-card-running.png"
