#!/usr/bin/env bash
# covered_interface_cpu.sh VANEHOST SHOW_FOLDER [SECONDS]: the interface thread's CPU while a live
# output window covers the whole interface, as a share of one core, beside the same run with the
# interface in view, by hand (not a test). Under a 1920x1080 Xvfb of its own the program plays the
# show (--go 1, its movies looped) twice, alternated twice: with `--test-output 1:show` (the output
# goes live on the interface's display and covers it, as in the demo) and without an output. Each
# run is measured for SECONDS (20) once GO was pressed and 5 s more have passed: the main thread's
# CPU (its user + system ticks in /proc) over the wall time, and the whole process's.
#   bench/ui/covered_interface_cpu.sh build/release/vanehost build/demo-show
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$(realpath "$1")
show=$(realpath "$2")
seconds=${3:-20}

if [ -z "${VH_COVERED_INSIDE:-}" ]; then
  VH_COVERED_INSIDE=1 exec "$root/tools/with-xvfb.sh" "-screen 0 1920x1080x24" "$0" "$exe" "$show" "$seconds"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$show" "$work/show"
rm -f "$work/show/autosave.json"
"$root/tools/loop-show.py" "$work/show/show.json"
hz=$(getconf CLK_TCK)
ticks() { awk '{ sub(/^[^)]*\) /, ""); print $12 + $13 }' "$1" 2>/dev/null || echo 0; }

# One run; prints "MAIN PROCESS" shares of a core.
measure() {
  local log=$work/run.log config pid t0 m0 p0 t1 m1 p1
  config=$(mktemp -d)
  XDG_CONFIG_HOME=$config VH_AUDIO_BACKEND=null VH_FLATTEN_TIMING=off \
    "$exe" --open "$work/show" --go 1 "$@" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 1 1200); do
    grep -q -F -- "--go: pressed GO 1 time(s)." "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sleep 5
  t0=$(date +%s%N); m0=$(ticks "/proc/$pid/task/$pid/stat"); p0=$(ticks "/proc/$pid/stat")
  sleep "$seconds"
  t1=$(date +%s%N); m1=$(ticks "/proc/$pid/task/$pid/stat"); p1=$(ticks "/proc/$pid/stat")
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -rf "$config"
  awk -v t="$((t1 - t0))" -v m="$((m1 - m0))" -v p="$((p1 - p0))" -v hz="$hz" \
    'BEGIN { printf "%.3f %.3f\n", m / hz / (t / 1e9), p / hz / (t / 1e9) }'
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in 1 2; do
  read -r cm cp <<<"$(measure --test-output 1:show)"
  read -r om op <<<"$(measure)"
  echo "round $round: covered: interface thread $cm of a core (process $cp); in view: interface thread $om (process $op)"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
