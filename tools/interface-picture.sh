#!/usr/bin/env bash
# interface-picture.sh VANEHOST SHOW_FOLDER [OUT]: the README's picture of the interface. Plays
# the show under a virtual X server (GO on cue 1, as tools/dev run does) and, while cue 1 plays,
# writes a 1600x900 screenshot of the main window to OUT (docs/interface.png): the cue list with
# its PLAYING header, the transport and the inspector. Settings go to a fresh folder, so the
# picture shows the default layout.
#   tools/interface-picture.sh build/release/vanehost build/demo-show
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "$1")
show=$2
out=$(realpath -m "${3:-$root/docs/interface.png}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$show" "$work/show"
rm -f "$work/show/autosave.json"
mkdir -p "$work/config"

cat >"$work/session" <<SESSION
#!/usr/bin/env bash
log=$work/run.log
XDG_CONFIG_HOME=$work/config VH_AUDIO_BACKEND=\${VH_AUDIO_BACKEND:-null} \
  "$exe" --open "$work/show" --go 1 --frames 3000 >"\$log" 2>&1 & pid=\$!
for _ in \$(seq 1 600); do
  grep -q -F -- "--go: pressed GO 1 time(s)." "\$log" && break
  kill -0 \$pid 2>/dev/null || { echo "the program ended before GO"; cat "\$log"; exit 1; }
  sleep 0.1
done
wid=\$(timeout 60 xdotool search --sync --name "Cuevane" | head -1)
xdotool windowsize "\$wid" 1600 900
# Cue 1 plays for a while: give the window time to settle at its size, then photograph it.
"$root/tools/x-watch.py" frames "\$wid" 30 60 || true
import -window "\$wid" "$out"
kill -TERM \$pid 2>/dev/null
wait \$pid
SESSION
chmod +x "$work/session"
"$root/tools/with-xvfb.sh" "-screen 0 1600x900x24" "$work/session"
identify "$out"
