#!/usr/bin/env bash
# The layer cards of the cue editor panel while their cue plays, under Xvfb on lavapipe with
# validation on, SDL's disk audio driver and the program's test output on display 1. Cue 1 holds
# a HAP Q clip and a WAV of three tones (400 Hz, 600 Hz, then 800 Hz) whose second second is a
# vamp until devamped; --go 1 starts it. The clip's card shows its green "Showing …" pill
# (screenshot with Media and Shows on open); the sound's card shows its orange "Vamp 1 of 1 · …"
# pill, and "Devamp this sound", clicked with xdotool, gives the engine's line "Devamp
# (Inspector): tones.wav goes on from its vamp; …", after which the recording reaches the third
# tone; its Level dragged to the far left then reads "−inf dB" (screenshot) and the recording
# falls silent.
# The places to click come from the layout probe, which draws the same cards headless with the
# engine's status faked to "playing".
# Usage: layer_cards_xvfb.sh VANEHOST LAYOUT_PROBE [PRELOAD] [SCREENSHOT_FOLDER]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1
probe=$2
preload=${3:-}
shots=${4:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "$shots" ] && mkdir -p "$shots"

show=$tmp/show
mkdir -p "$show/media"
# 640 x 360 on the 1600 x 1400 display is not four times smaller: no blocky warning in the card.
ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=60 -c:v hap -format hap_q \
  "$show/media/clip.mov" || { echo "FAIL: ffmpeg made no clip"; exit 1; }
tone="0.25*sin(2*PI*t*if(lt(t,1),400,if(lt(t,2),600,800)))"
ffmpeg -v error -y -f lavfi -i "aevalsrc='$tone|$tone':s=48000:d=60" -c:a pcm_s16le "$show/media/tones.wav" ||
  { echo "FAIL: ffmpeg made no tones"; exit 1; }
"$probe" write-cards-show "$show" || { echo "FAIL: the probe could not write the show"; exit 1; }

mkdir -p "$tmp/bin"
cat >"$tmp/bin/run_vanehost" <<WRAP
#!/usr/bin/env bash
if [ -n "$preload" ]; then exec env LD_PRELOAD="$preload" "$exe" "\$@"; else exec "$exe" "\$@"; fi
WRAP
chmod +x "$tmp/bin/run_vanehost"
export PATH=$tmp/bin:$PATH PROBE=$probe SHOW=$show TMPD=$tmp FRAMES="$root/tools/x-watch.py frames"
export XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home VH_VULKAN_VALIDATION=1 SDL_AUDIODRIVER=disk \
  SDL_DISKAUDIOFILE=$tmp/mix.raw SDL_AUDIO_CHANNELS=2
unset VH_AUDIO_BACKEND

# The places the session clicks, "kind name x y" lines for the cards of cue 1 as they stand on a
# main window of the size asked for. The probe draws them headless with the engine faked to
# "playing", so it runs before the program starts and does not share the cores with it.
steps=(fold:sound/replace:sound/level fold:-:sound/in fold:-:sound/loop)
cat >"$tmp/bin/places" <<'PLACES'
#!/usr/bin/env bash
# places W H LAYER STEP...
w=$1 h=$2 layer=$3; shift 3
exec "$PROBE" "$w" "$h" 1 "" 0 "$SHOW" 1 "$layer" playing "$@"
PLACES
cat >"$tmp/bin/all_places" <<'PLACES'
#!/usr/bin/env bash
# all_places W H: the places of each step of the session, side by side, into $TMPD/places-*.
steps=(fold:sound/replace:sound/level fold:-:sound/in fold:-:sound/loop)
places "$1" "$2" "" >"$TMPD/places-cue" 2>/dev/null &
places "$1" "$2" clip fold:video/replace:video/shows_on >"$TMPD/places-video" &
places "$1" "$2" tones "${steps[@]}" >"$TMPD/places-sound" &
places "$1" "$2" tones "${steps[@]}" fold:sound/replace:sound/level >"$TMPD/places-level" &
wait
PLACES
chmod +x "$tmp/bin/places" "$tmp/bin/all_places"
# The main window is made this size over the full-screen test output, tall enough for a card
# down to its Loop and vamps.
export MAIN_W=1600 MAIN_H=1380
all_places "$MAIN_W" "$MAIN_H"

cat >"$tmp/bin/session" <<'SESSION'
#!/usr/bin/env bash
log=$TMPD/run.log
problem() { echo "$*" >>"$TMPD/problems"; }
run_vanehost --open "$SHOW" --go 1 --test-output 1 --frames 1000000 >"$log" 2>&1 & pid=$!
wait_for() { for _ in $(seq 1 ${2:-900}); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; problem "not logged: $1"; return 1; }
finish() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; exit 0; }
# Seconds of sound in the disk driver's recording (48 kHz, two float channels).
heard() { echo $(( $(stat -c %s "$TMPD/mix.raw" 2>/dev/null || echo 0) / (48000 * 8) )); }
# Until the recording holds SECONDS more than it did at MARK.
hear_for() {
  local until=$(( $1 + $2 )) end=$(( SECONDS + 90 ))
  while [ "$SECONDS" -lt "$end" ]; do [ "$(heard)" -ge "$until" ] && return 0; sleep 0.2; done
  problem "the recording stopped growing at $(heard) s"
}
wait_for "--go: pressed GO 1 time(s)." || finish
go_mark=$(heard)
wait_for "opened full screen on Display 1" || finish
main=""
for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
  case "$(xdotool getwindowname "$w")" in *"Output "*) ;; *) main=$w ;; esac
done
[ -n "$main" ] || { problem "no main window"; finish; }
# Under the sanitizers on a busy machine the interface may draw a few frames a second: each step
# waits for the main window to have drawn a few more frames, so the program has taken in the
# input and drawn its answer (one frame may be in flight, another queued for the screen).
frames() { $FRAMES "$main" "${1:-4}" 120 || problem "the main window stopped drawing"; }
# Raised first: the full-screen output would hide it, and a hidden window draws nothing.
xdotool windowraise "$main"; xdotool windowsize "$main" "$MAIN_W" "$MAIN_H"; xdotool windowfocus "$main"; frames 2
geom=$(xdotool getwindowgeometry "$main" | awk '/Geometry/ { print $2 }')
W=${geom%x*} H=${geom#*x}
# The places were found for the size asked for; a window manager may have given another.
[ "$W" = "$MAIN_W" ] && [ "$H" = "$MAIN_H" ] || all_places "$W" "$H"
at() { awk -v k="$1" -v n="$2" '$1 == k && $2 == n { print $3, $4 }' "$TMPD/places-$3"; }
# Every press is held over a few frames, so the interface sees it go down and come up.
click() {
  [ -n "$1" ] && [ -n "$2" ] || { problem "nowhere to click for $3"; return 1; }
  xdotool mousemove --window "$main" "$1" "$2"; frames 2; xdotool mousedown 1; frames 2; xdotool mouseup 1; frames
}
away() { xdotool mousemove --window "$main" 300 1300; frames; }
shot() { import -window "$main" "$TMPD/$1.png"; }

# Cue 1 in the panel: Down selects it.
away
xdotool keydown Down; frames 2; xdotool keyup Down; frames
read -r x y <<<"$(at field layer/clip cue)"
click "$x" "$y" "the clip's layer row"
read -r x y <<<"$(at fold video/shows_on video)"
click "$x" "$y" "the Shows on fold"
away
shot video-card

read -r x y <<<"$(at field crumb/layers video)"
click "$x" "$y" "Layers in the crumbs"
read -r x y <<<"$(at field layer/tones cue)"
click "$x" "$y" "the tones' layer row"
for fold in level in loop; do
  read -r x y <<<"$(at fold sound/$fold sound)"
  click "$x" "$y" "the fold above sound/$fold"
  shot "fold-$fold"
done
away
shot sound-vamping
# Let the vamp go round at least once before the devamp: the tones reach it a second after GO.
hear_for "$go_mark" 4
read -r x y <<<"$(at field sound/devamp sound)"
click "$x" "$y" "Devamp this sound"
wait_for "Devamp (Inspector): tones.wav goes on from its vamp" 100
# The third tone heard for a while before the level goes down.
hear_for "$(heard)" 3
# The Level fold again, its slider dragged to the far left.
read -r x y <<<"$(at fold sound/level level)"
click "$x" "$y" "the Level fold"
read -r x y <<<"$(at field sound/level level)"
if [ -n "$x" ]; then
  xdotool mousemove --window "$main" "$x" "$y"; frames 2; xdotool mousedown 1; frames 2
  for dx in 40 80 120 160 200 260 320; do xdotool mousemove --window "$main" $((x - dx)) "$y"; frames 1; done
  frames 2; xdotool mouseup 1; frames 2
  else
  problem "the Level slider is not drawn"
fi
away
shot sound-level
# Silence recorded after the level went down.
hear_for "$(heard)" 2
finish
SESSION
chmod +x "$tmp/bin/session"

"$root/tools/with-xvfb.sh" "-screen 0 1600x1400x24 -noreset" session >"$tmp/session.out" 2>&1 ||
  fail "the session exited $?"
log=$tmp/run.log
[ -f "$tmp/problems" ] && while read -r line; do fail "$line"; done <"$tmp/problems"
grep -q "\[Validation\]" "$log" && fail "validation messages: $(grep -m3 '\[Validation\]' "$log")"
errors=$("$root/tests/ui/run_errors.sh" "$log")
[ -n "$errors" ] && fail "errors in the run: $(printf '%s\n' "$errors" | head -3)"
grep -q -F "[Cue] Devamp (Inspector): tones.wav goes on from its vamp" "$log" ||
  fail "no \"Devamp (Inspector): tones.wav goes on from its vamp\" line from the engine"
# The card after each fold click, to see where a run went astray.
for f in "$tmp"/fold-*.png; do [ -n "$shots" ] && [ -f "$f" ] && cp "$f" "$shots/layer-cards-$(basename "$f")"; done
for shot in video-card sound-vamping sound-level; do
  [ -f "$tmp/$shot.png" ] || { fail "no $shot screenshot"; continue; }
  [ -n "$shots" ] && cp "$tmp/$shot.png" "$shots/layer-cards-$shot.png"
done

# Pixels of a colour (within a fuzz) inside a box of a picture: "x0 y0 x1 y1".
count_in() {
  local box
  read -r -a box <<<"$2"
  "$root/tools/count-colour.sh" "$1" "$3" "$4" "${box[@]}"
}
# The box around a probed place's centre: the pill is about 20 px high.
box() { awk -v n="$2" '$1 == "field" && $2 == n { printf "%d %d %d %d\n", $3 - 60, $4 - 10, $3 + 60, $4 + 10 }' "$1"; }
if [ -f "$tmp/video-card.png" ]; then
  n=$(count_in "$tmp/video-card.png" "$(box "$tmp/places-video" video/pill)" "#3dd68c" 15%)
  [ "${n:-0}" -ge 40 ] || fail "no green \"Showing\" pill where the clip's card draws it ($n pixels)"
fi
if [ -f "$tmp/sound-vamping.png" ]; then
  n=$(count_in "$tmp/sound-vamping.png" "$(box "$tmp/places-sound" sound/vamp_pill)" "#ffb03a" 15%)
  [ "${n:-0}" -ge 40 ] || fail "no orange vamp pill where the sound's card draws it ($n pixels)"
fi

# The recording: 400 Hz, the 600 Hz vamp for longer than its one second, then 800 Hz after the
# devamp; silence once the level is at the far left.
if [ -s "$tmp/mix.raw" ]; then
  /usr/bin/python3 - "$tmp/mix.raw" >"$tmp/heard" <<'PY' || fail "the recording: $(cat "$tmp/heard")"
import sys
import numpy as np
x = np.fromfile(sys.argv[1], dtype=np.float32)[0::2]
rate, hop = 48000, 2400
def pitch(seg):
    if np.sqrt(np.mean(seg * seg)) < 0.02:
        return 0
    s = np.signbit(seg)
    return int(round(np.count_nonzero(s[:-1] & ~s[1:]) * rate / len(seg) / 100.0) * 100)
heard = [pitch(x[i:i + hop]) for i in range(0, len(x) - hop, hop)]
runs = []
for p in heard:
    if runs and runs[-1][0] == p:
        runs[-1][1] += 1
    else:
        runs.append([p, 1])
print(" ".join("%d:%.2f" % (p, n * hop / rate) for p, n in runs))
# Tones of 0.15 s or more, a tone broken by a gap (a late buffer on a busy machine) taken once.
tones = []
for p, n in runs:
    if not p or n < 3:
        continue
    if tones and tones[-1][0] == p:
        tones[-1][1] += n * hop / rate
    else:
        tones.append([p, n * hop / rate])
order = [p for p, _ in tones]
if order[:3] != [400, 600, 800]:
    sys.exit("the tones came as %s, not 400, 600, 800" % order)
if tones[1][1] < 1.5:
    sys.exit("the 600 Hz vamp lasted %.2f s: it did not repeat" % tones[1][1])
if heard[-1] != 0:
    sys.exit("still sounding at the end, after the level went to the far left")
PY
else
  fail "no recording"
fi

if [ "$failures" != 0 ]; then
  echo "--- heard: $(cat "$tmp/heard" 2>/dev/null)"
  echo "--- session"; tail -n 20 "$tmp/session.out"
  echo "--- run.log"; tail -n 40 "$log"
  exit 1
fi
echo "layer cards under Xvfb: all checks passed"
