#!/usr/bin/env bash
# Starts the program. With a display it opens the main window there. Without one it runs
# under a virtual X server (xvfb-run) for a few seconds and writes a screenshot of the
# window to a file (VH_SCREENSHOT, else vanehost-screenshot.png in the current folder).
set -euo pipefail
exe=$1; shift

if [ -n "${DISPLAY:-}" ]; then
  exec "$exe" "$@"
fi

shot=${VH_SCREENSHOT:-$PWD/vanehost-screenshot.png}
case "$shot" in /*) ;; *) shot=$PWD/$shot ;; esac
rm -f "$shot"
echo "No display: running vanehost under xvfb-run for a few seconds."
xvfb-run -a -s "-screen 0 1600x900x24" bash -c '
  exe=$1; shot=$2; shift 2
  "$exe" --frames 600 "$@" & pid=$!
  if timeout 30 xdotool search --sync --name Cuevane >/dev/null 2>&1; then
    sleep 2
    import -window root "$shot" || echo "Could not take the screenshot (imagemagick import failed)."
  fi
  wait "$pid"' run-demo "$exe" "$shot" "$@"
status=$?
if [ -f "$shot" ]; then
  echo "Screenshot of the window: $shot"
else
  echo "No screenshot was written."
fi
exit "$status"
