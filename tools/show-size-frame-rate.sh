#!/usr/bin/env bash
# show-size-frame-rate.sh RELEASE_BUILD [SECONDS] [ROUNDS]: the release program's interface frame
# rate under Xvfb for shows of 20, 2,000 and 10,000 cues (in groups of ten, each cue with a still
# and a sound of its own, made by bench_show_size --make-shows), in one run on this machine, by
# hand (not a test). Each show is opened in turn, ROUNDS (2) times; once it has opened and its
# media have been looked at (10 s), the pictures its main window receives are counted for SECONDS
# (20) with bench/output/window_frames.py, and the program is asked to stop. Prints each show's
# pictures a second and their ratio to the 20-cue show's. RELEASE_BUILD is the build folder of
# `tools/dev run` (build/release, with VH_BENCH=ON).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=${2:-20}
rounds=${3:-2}

if [ -z "${VH_SHOW_SIZE_INSIDE:-}" ]; then
  VH_SHOW_SIZE_INSIDE=1 exec "$root/tools/with-xvfb.sh" "-screen 0 1920x1080x24" "$0" "$build" "$seconds" "$rounds"
fi

work=$(mktemp -d)
pid=""
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$build/bench/ui/bench_show_size" --make-shows "$work" >/dev/null
export XDG_CONFIG_HOME=$work/config VH_AUDIO_BACKEND=null
mkdir -p "$XDG_CONFIG_HOME"

count() {  # count SHOW_FOLDER: the interface window's pictures a second
  local log=$work/run.log window="" rate
  "$build/vanehost" --open "$1" >"$log" 2>&1 &
  pid=$!
  # The show opens before the first interface frame, so the window showing means it is open
  # (the log's "Opened" line can be pushed out of its ring by the media lines of a big show).
  for _ in $(seq 1 1200); do
    window=$(xdotool search --name "Cuevane" 2>/dev/null | head -1 || true)
    [ -z "$window" ] || break
    kill -0 "$pid" 2>/dev/null || { tail -20 "$log" >&2; exit 1; }
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no interface window" >&2; exit 1; }
  sleep 10
  rate=$(/usr/bin/python3 "$root/bench/output/window_frames.py" "$window" "$seconds" | sed -n 's/^window_frames: \([0-9.]*\) pictures.*/\1/p')
  kill -TERM "$pid"
  wait "$pid" || true
  pid=""
  echo "${rate:-0}"
}

sizes=(20 2000 10000)
declare -A sum
for n in "${sizes[@]}"; do sum[$n]=0; done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
  for n in "${sizes[@]}"; do
    rate=$(count "$work/show-$n")
    sum[$n]=$(awk -v a="${sum[$n]}" -v b="$rate" 'BEGIN { print a + b }')
    echo "round $round, $n cues: $rate pictures a second"
  done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
peer=""
for n in "${sizes[@]}"; do
  fps=$(awk -v s="${sum[$n]}" -v r="$rounds" 'BEGIN { printf "%.1f", s / r }')
  [ -n "$peer" ] || peer=$fps
  ratio=$(awk -v a="$fps" -v b="$peer" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  echo "$n cues: $fps interface pictures a second (${ratio}x the 20-cue show's)"
done
