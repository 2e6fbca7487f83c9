#!/usr/bin/env bash
# run-demo.sh VANEHOST SHOW_FOLDER [options...]: plays the demo show.
# With a display it opens the show there and presses GO. Without one it runs the program under a
# virtual X server on a fresh copy of the show (an autosave left by an earlier run would hold GO
# back behind the recovery question), presses GO, and a few seconds after the press writes a
# screenshot of the output window to a file (VH_SCREENSHOT, else vanehost-screenshot.png in the
# current folder), then stops the program. VH_DEMO_SCREEN sets the virtual screen (1920x1080);
# the output fills it.
set -euo pipefail
exe=$1
show=$2
shift 2

if [ -n "${DISPLAY:-}" ]; then
  exec "$exe" --open "$show" --go 1 "$@"
fi

shot=${VH_SCREENSHOT:-$PWD/vanehost-screenshot.png}
case "$shot" in /*) ;; *) shot=$PWD/$shot ;; esac
rm -f "$shot"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$show" "$work/demo-show"
rm -f "$work/demo-show/autosave.json"
log=${VH_DEMO_LOG:-$work/vanehost.log}
echo "No display: playing the demo show under Xvfb (a copy in $work/demo-show)."
set +e
"$(dirname "$0")/with-xvfb.sh" "-screen 0 ${VH_DEMO_SCREEN:-1920x1080}x24" bash -c '
  exe=$1; show=$2; shot=$3; log=$4; shift 4
  "$exe" --open "$show" --go 1 --test-output 1:show --frames 900 "$@" >"$log" 2>&1 & pid=$!
  tail -f "$log" --pid "$pid" &
  pressed=""
  for _ in $(seq 1 1200); do
    grep -q -F -- "--go: pressed GO 1 time(s)." "$log" && { pressed=1; break; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$pressed" ]; then
    sleep 4
    # The output window when the program has one open, else the whole screen.
    wid=$(xdotool search --name "^Cuevane - Output 1$" 2>/dev/null | head -1)
    if [ -n "$wid" ]; then
      # A busy machine may not have drawn the first picture yet: a flat window is taken again.
      for _ in $(seq 1 15); do
        import -window "$wid" "$shot" || break
        [ "$(identify -format "%k" "$shot" 2>/dev/null || echo 0)" -gt 1 ] && break
        sleep 1
      done
      [ -f "$shot" ] && echo "Screenshot of the output window: $shot" ||
        echo "Could not take the screenshot (imagemagick import failed)."
    else
      import -window root "$shot" && echo "Screenshot of the whole screen (no output window is open): $shot" ||
        echo "Could not take the screenshot (imagemagick import failed)."
    fi
    # Nothing more can be seen without a display: the run ends as a service manager ends it.
    kill -TERM "$pid" 2>/dev/null
  else
    echo "GO was never pressed; no screenshot."
  fi
  wait "$pid"' run-demo "$exe" "$work/demo-show" "$shot" "$log" "$@"
status=$?
set -e
[ -f "$shot" ] || echo "No screenshot was written."

exit "$status"
