#!/usr/bin/env bash
# make-demo-show.sh MAKE_DEMO_SHOW FOLDER: makes the demo show in FOLDER unless it already holds
# a show.json: a 20 s HAP Q test movie (1280x720, 30 fps), a 20 s 440 Hz tone (48 kHz stereo)
# and a show.json with one GO cue playing both.
set -euo pipefail
maker=$1
folder=$2
[ -f "$folder/show.json" ] && exit 0
mkdir -p "$folder/media"
ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=20 \
  -c:v hap -format hap_q "$folder/media/demo.mov"
ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 \
  -af "pan=stereo|c0=c0|c1=c0" -c:a pcm_s16le "$folder/media/demo.wav"
"$maker" "$folder"
