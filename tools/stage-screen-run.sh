#!/usr/bin/env bash
# stage-screen-run.sh VANEHOST LAYOUT_PROBE MAKE_DEMO_SHOW FOLDER [SHOTS]: the Stage screen as an
# operator meets it, by hand (not a CTest test). Makes the 3D view's show in FOLDER unless it holds
# a show.json (tools/make-stage-view-show.sh: the HAP Q movie on Screen 1, a still on Screen 2),
# then, under a virtual X server with the validation layer on, opens it with output 1 showing
# Screen 1, raises the main window and sends ctrl+5:
#   SHOTS/stage-screen-lists.png   both screen labels, "no output" under Screen 2 only, the side
#                                  lists and the hint
#   SHOTS/stage-screen-card.png    after a click on Screen 2's row: its card at the right
# then clicks "+ Curved" (the log must say "Added Screen 3 (Curved, 4 x 2.25 m, 1920 x 1080).")
# and presses ctrl+z ("Undo: Add curved screen."), unticks Show > Screens ("Screens hidden in the
# 3D view (on this computer)."; stage_view.json in the settings folder must hold it):
#   SHOTS/stage-screen-hidden.png
# The places to click come from the layout probe (the test build's ui_layout_probe). It fails on
# a missing line, a validation message or the 3D view's "not drawn" line.
#   tools/stage-screen-run.sh build/release/vanehost build/test/tests/ui/ui_layout_probe \
#     build/release/tools/demo_show/make_demo_show build/stage-view-show build/shots
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "$1")
probe=$(realpath "$2")
maker=$(realpath "$3")
show=$(realpath -m "$4")
shots=$(realpath -m "${5:-$root/build/shots}")
mkdir -p "$shots"
[ -f "$show/show.json" ] || "$root/tools/make-stage-view-show.sh" "$maker" "$show" || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$show" "$work/show"
rm -f "$work/show/autosave.json"
mkdir -p "$work/config"
log=$work/run.log
export W=1600 H=900
"$probe" "$W" "$H" 1 "" 4 "$work/show" 1 >"$work/places" || { echo "FAIL: the probe"; exit 1; }

cat >"$work/session" <<SESSION
#!/usr/bin/env bash
XDG_CONFIG_HOME=$work/config VH_AUDIO_BACKEND=\${VH_AUDIO_BACKEND:-null} VH_VULKAN_VALIDATION=1 \
  "$exe" --open "$work/show" --test-output 1:show --test-screen SCREEN1 --frames 12000 \
  >"$log" 2>&1 & pid=\$!
wait_for() { for _ in \$(seq 1 600); do grep -q -F -- "\$1" "$log" && return 0; sleep 0.1; done; echo "FAIL: no line \$1" >>"$work/problems"; return 1; }
wait_for "[App] Ready."
# The main window, not the output's ("Cuevane - Output 1").
wid=""
for _ in \$(seq 1 600); do
  for w in \$(xdotool search --name "Cuevane" 2>/dev/null); do
    case "\$(xdotool getwindowname "\$w")" in "Cuevane - "*) ;; *) wid=\$w ;; esac
  done
  [ -n "\$wid" ] && break
  sleep 0.1
done
[ -n "\$wid" ] || { echo "FAIL: no main window" >>"$work/problems"; exit 1; }
frames() { "$root/tools/x-watch.py" frames "\$wid" "\${1:-4}" 120 || echo "the window stopped drawing"; }
xdotool windowsize "\$wid" $W $H
xdotool windowraise "\$wid"
timeout 10 xdotool windowfocus --sync "\$wid" 2>/dev/null || true
frames
geom=\$(xdotool getwindowgeometry "\$wid" | awk '/Geometry/ { print \$2 }')
[ "\$geom" = "${W}x${H}" ] || "$probe" "\${geom%x*}" "\${geom#*x}" 1 "" 4 "$work/show" 1 >"$work/places"
at() { awk -v n="\$1" '\$1 == "stage" && \$2 == n { print \$3, \$4 }' "$work/places"; }
click() {
  read -r x y <<<"\$(at "\$1")"
  [ -n "\$x" ] || { echo "FAIL: the probe did not place \$1" >>"$work/problems"; return 1; }
  xdotool mousemove --window "\$wid" "\$x" "\$y"; frames 2; xdotool click 1; frames
}
xdotool key ctrl+5
# The view asks for its picture, the engine draws it and the panel shows it: let it settle.
frames 90
import -window "\$wid" "$shots/stage-screen-lists.png"
click row:Screen_2
frames 10
import -window "\$wid" "$shots/stage-screen-card.png"
click +_Curved
wait_for "Added Screen 3 (Curved, 4 x 2.25 m, 1920 x 1080)."
xdotool mousemove --window "\$wid" 5 5; frames 2
xdotool key ctrl+z; frames
wait_for "Undo: Add curved screen."
click view/Show
click show/Screens
wait_for "Screens hidden in the 3D view (on this computer)."
frames 30
import -window "\$wid" "$shots/stage-screen-hidden.png"
kill -TERM \$pid 2>/dev/null
wait \$pid || true
SESSION
chmod +x "$work/session"
"$root/tools/with-xvfb.sh" "-screen 0 1600x900x24" "$work/session"
status=0
[ -f "$work/problems" ] && { cat "$work/problems"; status=1; }
settings=$(find "$work/config" -name stage_view.json | head -1)
if [ -z "$settings" ] || ! grep -q '"screens"' "$settings"; then
  echo "FAIL: stage_view.json does not hold the hidden screens"; status=1
else
  echo "stage_view.json: $(tr -d ' \n' <"$settings")"
fi
if grep -F "[Validation]" "$log"; then echo "FAIL: validation messages above"; status=1; fi
if grep -F "The 3D stage view is not drawn in this version." "$log"; then status=1; fi
grep -F -e "Added Screen 3" -e "Undo: Add curved" -e "hidden in the 3D view" "$log"
cp "$log" "$shots/stage-screen-run.log"
exit $status
