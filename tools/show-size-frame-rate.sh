#!/usr/bin/env bash
# show-size-frame-rate.sh RELEASE_BUILD [FRAMES] [ROUNDS]: the release program's interface frame
# rate under Xvfb for shows of 20, 2,000 and 10,000 cues (in groups of ten, each cue with a still
# and a sound of its own, made by bench_show_size --make-shows), in one run on this machine, by
# hand (not a test). Each show is opened with --frames 60 and with --frames 60+FRAMES (300), the
# shows taking turns, ROUNDS (2) times; the difference of a pair's times is FRAMES frames of that
# show without its start-up and opening. Prints the frames a second of each show and their ratio
# to the 20-cue show's. RELEASE_BUILD is the build folder of `tools/dev run` (build/release, with
# VH_BENCH=ON).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
frames=${2:-300}
rounds=${3:-2}

if [ -z "${VH_SHOW_SIZE_INSIDE:-}" ]; then
  VH_SHOW_SIZE_INSIDE=1 exec "$root/tools/with-xvfb.sh" "-screen 0 1920x1080x24" "$0" "$build" "$frames" "$rounds"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/ui/bench_show_size" --make-shows "$work" >/dev/null
export XDG_CONFIG_HOME=$work/config VH_AUDIO_BACKEND=null
mkdir -p "$XDG_CONFIG_HOME"

run() {  # run SHOW FRAMES: the run's wall time in milliseconds
  local t0 t1
  t0=$(date +%s%N)
  if ! "$build/vanehost" --open "$1" --frames "$2" >"$work/run.log" 2>&1; then
    tail -20 "$work/run.log" >&2
    exit 1
  fi
  grep -q "Ran $2 frames" "$work/run.log" || { tail -20 "$work/run.log" >&2; exit 1; }
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}

sizes=(20 2000 10000)
declare -A spent
for n in "${sizes[@]}"; do spent[$n]=0; done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
  for n in "${sizes[@]}"; do
    short=$(run "$work/show-$n" 60)
    long=$(run "$work/show-$n" $((60 + frames)))
    spent[$n]=$((spent[$n] + long - short))
    echo "round $round, $n cues: --frames 60 in $short ms, --frames $((60 + frames)) in $long ms"
  done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
peer=""
for n in "${sizes[@]}"; do
  fps=$(awk -v f="$frames" -v r="$rounds" -v ms="${spent[$n]}" 'BEGIN { printf "%.1f", (ms > 0 ? f * r * 1000 / ms : 0) }')
  [ -n "$peer" ] || peer=$fps
  ratio=$(awk -v a="$fps" -v b="$peer" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  echo "$n cues: $fps interface frames a second (${ratio}x the 20-cue show's)"
done
