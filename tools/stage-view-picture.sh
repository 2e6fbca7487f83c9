#!/usr/bin/env bash
# stage-view-picture.sh VANEHOST MAKE_DEMO_SHOW FOLDER [OUT]: a picture of the Stage screen's 3D
# view. Makes the show in FOLDER unless it already holds a show.json: the demo show (a HAP Q test
# movie and a tone, tools/make-demo-show.sh) whose cue 1 shows the movie on Screen 1, a plane,
# and a PNG of colour bars on Screen 2, curved and turned, both looping. Then, under a virtual X
# server with the validation layer on, it opens the show with output 1 showing the show and
# Screen 1, presses GO on cue 1, raises the main window, sends ctrl+5 and writes a screenshot of
# the Stage screen to OUT (build/shots/stage-screen.png). It fails when the log holds a
# validation message or says the 3D view is not drawn. Settings go to a fresh folder.
#   tools/stage-view-picture.sh build/release/vanehost build/release/tools/demo_show/make_demo_show \
#     build/stage-view-show
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "$1")
maker=$(realpath "$2")
show=$(realpath -m "$3")
out=$(realpath -m "${4:-$root/build/shots/stage-screen.png}")

[ -f "$show/show.json" ] || "$root/tools/make-stage-view-show.sh" "$maker" "$show"

mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$show" "$work/show"
rm -f "$work/show/autosave.json"
mkdir -p "$work/config"
log=$work/run.log

cat >"$work/session" <<SESSION
#!/usr/bin/env bash
XDG_CONFIG_HOME=$work/config VH_AUDIO_BACKEND=\${VH_AUDIO_BACKEND:-null} VH_VULKAN_VALIDATION=1 \
  "$exe" --open "$work/show" --test-output 1:show --test-screen SCREEN1 --go 1 --frames 6000 \
  >"$log" 2>&1 & pid=\$!
for _ in \$(seq 1 600); do
  grep -q -F -- "--go: pressed GO 1 time(s)." "$log" && break
  kill -0 \$pid 2>/dev/null || { echo "the program ended before GO"; cat "$log"; exit 1; }
  sleep 0.1
done
# The main window, not the output's ("Cuevane - Output 1").
wid=""
for _ in \$(seq 1 600); do
  for w in \$(xdotool search --name "Cuevane" 2>/dev/null); do
    case "\$(xdotool getwindowname "\$w")" in "Cuevane - "*) ;; *) wid=\$w ;; esac
  done
  [ -n "\$wid" ] && break
  sleep 0.1
done
[ -n "\$wid" ] || { echo "no main window"; exit 1; }
xdotool windowsize "\$wid" 1600 900
xdotool windowraise "\$wid"
timeout 10 xdotool windowfocus --sync "\$wid" 2>/dev/null || true
# Typed through the X test extension, as a keyboard would: the window gets it as a real key.
xdotool key ctrl+5
# The view asks for its picture, the engine draws it and the panel shows it: let it settle.
"$root/tools/x-watch.py" frames "\$wid" 90 120 || true
import -window "\$wid" "$out"
kill -TERM \$pid 2>/dev/null
wait \$pid || true
SESSION
chmod +x "$work/session"
"$root/tools/with-xvfb.sh" "-screen 0 1600x900x24" "$work/session"
identify "$out"
status=0
if grep -F "[Validation]" "$log"; then
  echo "validation messages above"
  status=1
fi
if grep -F "The 3D stage view is not drawn in this version." "$log"; then status=1; fi
exit $status
