#!/usr/bin/env bash
# demo-frame-rate.sh RELEASE_BUILD SHOW_FOLDER [OUT_FOLDER] [SECONDS]: the demo's output frame rate
# against the floor on this machine, by hand (not a test). Under a 1920x1080 Xvfb of its own: the
# floor benchmark (one 1280x720 HAP Q layer on a 1920x1080 window, interface drawing) for 15 s,
# then the demo show with its movie looped, GO pressed and the output window's pictures counted
# for SECONDS (60) with the engine's "Dropped" lines of that time, a screenshot of the output
# window, then the floor again. Prints the figures; the log, the counts and the screenshots
# (demo-output.png, demo-screen.png) go to OUT_FOLDER (build/demo-frame-rate).
# RELEASE_BUILD is the build folder of `tools/dev run` (build/release, with VH_BENCH=ON).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
show=$(cd "$2" && pwd)
out=${3:-$root/build/demo-frame-rate}
seconds=${4:-60}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if [ -z "${VH_DEMO_INSIDE:-}" ]; then
  VH_DEMO_INSIDE=1 exec "$root/tools/with-xvfb.sh" "-screen 0 1920x1080x24" "$0" "$build" "$show" "$out" "$seconds"
fi

bench=$build/bench/output/bench_output_renderer
exe=$build/vanehost
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$show" "$work/show"
rm -f "$work/show/autosave.json"
# The movie and the sound loop, so the output shows a moving picture all the time it is counted.
"$root/tools/loop-show.py" "$work/show/show.json"

floor() {
  echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
  "$bench" floor 15 1920 1080 1280 720 ui
}

echo "== the floor before the demo"
floor
echo "== the demo"
export XDG_CONFIG_HOME=$work/config VH_AUDIO_BACKEND=null
mkdir -p "$XDG_CONFIG_HOME"
log=$out/vanehost.log
"$exe" --open "$work/show" --go 1 --test-output 1:show >"$log" 2>&1 &
pid=$!
pressed=""
for _ in $(seq 1 1200); do
  grep -q -F -- "--go: pressed GO 1 time(s)." "$log" && { pressed=1; break; }
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$pressed" ]; then
  echo "GO was never pressed; see $log"
  kill -TERM "$pid" 2>/dev/null || true
  exit 1
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
lines_before=$(wc -l <"$log")
/usr/bin/python3 "$root/bench/output/window_frames.py" "Cuevane - Output 1" "$seconds" >"$out/window-frames.txt" 2>&1 &
counter=$!
sleep 8
wid=$(xdotool search --name "^Cuevane - Output 1$" 2>/dev/null | head -1 || true)
[ -n "$wid" ] && import -window "$wid" "$out/demo-output.png" || echo "no output window to photograph"
import -window root "$out/demo-screen.png" || true
wait "$counter" || true
tail -n +"$((lines_before + 1))" "$log" | grep -F "Dropped" >"$out/dropped.txt" || true
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" || true
echo "output window: $(tail -1 "$out/window-frames.txt")"
echo "\"Dropped\" lines in those $seconds s: $(wc -l <"$out/dropped.txt")"
[ -s "$out/dropped.txt" ] && sed -n '1p;$p' "$out/dropped.txt"
echo "== the floor after the demo"
floor
