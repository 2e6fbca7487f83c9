#!/usr/bin/env bash
# The keyboard and the read-outs as an operator meets them, under Xvfb on lavapipe with
# validation on and SDL's disk audio driver: a show of three cues (a HAP Q clip and a -6 dBFS
# 1 kHz tone); Space starts cue 1; Ctrl+2 shows the Tracking screen with the menu-bar GO; Ctrl+N
# three times, then as many Ctrl+Z undo (Ctrl let go before Z, faster than a frame); Shift+Esc
# panics and the transport offers Release; the Log's Clear empties the panel and loses no line
# of the log file; with the About box open Space does nothing and Shift+Esc still panics. Also
# the window's icons, and the mix's level.
# Usage: shell_xvfb.sh VANEHOST LAYOUT_PROBE MAKE_SHELL_SHOW [PRELOAD] [SCREENSHOT_FOLDER]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1
probe=$2
maker=$3
preload=${4:-}
shots=${5:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "$shots" ] && mkdir -p "$shots"

show=$tmp/show
mkdir -p "$show/media"
ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=30:duration=120 -c:v hap -format hap_q \
  "$show/media/clip.mov" || { echo "FAIL: ffmpeg made no clip"; exit 1; }
# -6 dBFS: an amplitude of 0.501.
ffmpeg -v error -y -f lavfi -i "aevalsrc=0.501*sin(2*PI*1000*t)|0.501*sin(2*PI*1000*t):s=48000:d=120" \
  -c:a pcm_s16le "$show/media/tone.wav" || { echo "FAIL: ffmpeg made no tone"; exit 1; }
"$maker" "$show" >/dev/null || { echo "FAIL: the show was not made"; exit 1; }
# Where things are in the window: the same for every question, so the probe runs once.
"$probe" 1600 900 1 "" 0 >"$tmp/layout.txt" || { echo "FAIL: the layout probe failed"; exit 1; }

mkdir -p "$tmp/bin"
cat >"$tmp/bin/run_vanehost" <<WRAP
#!/usr/bin/env bash
if [ -n "$preload" ]; then exec env LD_PRELOAD="$preload" "$exe" "\$@"; else exec "$exe" "\$@"; fi
WRAP
chmod +x "$tmp/bin/run_vanehost"
export PATH=$tmp/bin:$PATH LAYOUT=$tmp/layout.txt SHOW=$show SHOTS=$tmp XWATCH=$root/tools/x-watch.py
export XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home VH_VULKAN_VALIDATION=1 SDL_AUDIODRIVER=disk \
  SDL_DISKAUDIOFILE=$tmp/mix.raw
unset VH_AUDIO_BACKEND

cat >"$tmp/bin/session" <<'SESSION'
#!/usr/bin/env bash
log=$1
run_vanehost --open "$SHOW" --frames 100000 >"$log" 2>&1 & pid=$!
wid=$(timeout 60 xdotool search --sync --name Cuevane | head -1)
wait_for() { for _ in $(seq 1 ${2:-600}); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; echo "not logged: $1"; return 1; }
count() { grep -c -F -- "$1" "$log"; }
# wait_count TEXT N [TENTHS]: until TEXT is logged at least N times.
wait_count() { for _ in $(seq 1 ${3:-600}); do [ "$(count "$1")" -ge "$2" ] && return 0; sleep 0.1; done; return 1; }
# The clipboard as the program offers it, once it holds TEXT (or after 60 s, whatever it holds).
clipboard() {
  for _ in $(seq 1 300); do
    xclip -o -selection clipboard >"$2" 2>&1 && grep -q -F -- "$1" "$2" && return 0
    sleep 0.2
  done
  return 1
}
at() { awk -v k="$1" -v n="$2" '$1 == k && $2 == n { print $3, $4 }' "$LAYOUT"; }
# A tap: the program keeps a key down until a frame has seen it.
nodeat() { awk -v k="$1" '$1 == "node" && $7 == k { print $3, $4, $5, $6 }' "$LAYOUT"; }
# COUNT more frames drawn by the main window (4 when not given).
frames() { "$XWATCH" frames "$wid" "${1:-4}" 120 || echo "the main window stopped drawing"; }
# A click whose press and release are each held over frames, so the interface sees both even at
# a frame or two a second.
click() { xdotool mousemove --window "$wid" "$1" "$2"; frames 2; xdotool mousedown 1; frames 2; xdotool mouseup 1; frames; }
# A key as a person presses it: modifiers held down first and let go last, each step a few
# frames long, since under the sanitizers on a busy machine the interface may draw a few frames
# a second. The program takes key events in order, so what follows a key waits for its effect
# (a log line, a screenshot's pause) rather than after every key.
key() {
  local parts mods k m
  IFS=+ read -ra parts <<<"$1"
  k=${parts[-1]}
  mods=("${parts[@]:0:${#parts[@]}-1}")
  for m in "${mods[@]}"; do xdotool keydown "$m"; done
  sleep 0.3
  xdotool keydown "$k"; sleep 0.3; xdotool keyup "$k"; sleep 0.3
  for m in "${mods[@]}"; do xdotool keyup "$m"; done
  sleep 0.3
}
# The Log's Copy, and the clipboard once it holds TEXT.
copy_log() {
  local x y
  read -r x y <<<"$(at button Copy)"
  click "$x" "$y"
  clipboard "$1" "$2"
}
shot() { sleep 1.5; import -window "$wid" "$SHOTS/$1.png"; }
wait_for "Transport sized to its keys"
wait_for "(3 cues)"
xdotool mousemove --window "$wid" 800 450; xdotool windowfocus "$wid"; sleep 1
xprop -len 1000000 -id "$wid" _NET_WM_ICON >"$SHOTS/icons.txt"

# The Log: Copy puts every entry on the X clipboard.
read -r x0 y0 _ <<<"$(nodeat status)"; click $((x0 + 35)) $((y0 + 20)); sleep 1
copy_log "Ready." "$SHOTS/clipboard.txt"
xdotool mousemove --window "$wid" 800 300; sleep 0.3
key ctrl+1

key space
wait_for "GO: cue 1 (Opening)"
shot show
# The Sound panel's meters while the tone plays.
read -r x0 y0 x1 y1 <<<"$(nodeat sound)"; click $((x0 + 35)) $((y0 + 20))
xdotool mousemove --window "$wid" $(((x0 + x1) / 2)) $(((y0 + y1) / 2)); sleep 0.3
for _ in $(seq 1 12); do xdotool click 5; sleep 0.15; done
shot sound
key ctrl+2
shot tracking
key ctrl+1
key ctrl+n
key ctrl+n
key ctrl+n
# Ctrl held, then Z tapped with Ctrl let go first, all within one frame: still an undo, each
# of three times.
for n in 1 2 3; do
  xdotool keydown ctrl; sleep 1
  xdotool keydown z keyup ctrl keyup z
  wait_count "Undo: " "$n" 100
done
[ "$(count "Undo: ")" = 3 ] || echo "FAIL: $(count "Undo: ") of 3 quick Ctrl+Z undid"
key shift+Escape
wait_for "Panic (Shift+Esc)."
shot release

# The Log's Clear, let go while Shift+Esc goes down, so that the panic line may be logged in the
# very frame that empties the ring: it must still reach the file and standard output. Then Redo
# logs a line, and Copy shows what the panel holds since the Clear.
panics=$(count "Panic (Shift+Esc).")
read -r x y <<<"$(at button Clear)"; xdotool mousemove --window "$wid" "$x" "$y"; sleep 0.5
xdotool mousedown 1; sleep 0.4
xdotool keydown shift keydown Escape mouseup 1 keyup Escape keyup shift
for _ in $(seq 1 100); do [ "$(count "Panic (Shift+Esc).")" -gt "$panics" ] && break; sleep 0.1; done
[ "$(count "Panic (Shift+Esc).")" -gt "$panics" ] || echo "FAIL: no panic in the Clear's moment"
sleep 1
# A combination sent with no delays at all.
xdotool key --delay 0 ctrl+shift+z
wait_for "Redo: " 100
copy_log "Redo: " "$SHOTS/cleared.txt"
shot cleared

read -r x y <<<"$(at menu Help)"; xdotool mousemove --window "$wid" $x $y click 1; sleep 1.5
read -r x y <<<"$(at menu About)"; xdotool mousemove --window "$wid" $x $y click 1
shot about
gos=$(count "GO: ")
panics=$(count "Panic (Shift+Esc).")
key space
key shift+Escape
wait_count "Panic (Shift+Esc)." $((panics + 1)) ||
  echo "FAIL: Shift+Esc did not panic with the About box open"
# Keys are taken in order: once the panic after it is seen, so is anything Space did.
[ "$(count "GO: ")" = "$gos" ] || echo "FAIL: Space acted with the About box open"
# Long after the quick Ctrl+Z: still three undos, none late or twice.
[ "$(count "Undo: ")" = 3 ] || echo "FAIL: $(count "Undo: ") undos in the end, not 3"
kill "$pid"; wait "$pid" 2>/dev/null
exit 0
SESSION
chmod +x "$tmp/bin/session"

"$root/tools/with-xvfb.sh" "-screen 0 2560x1440x24 -noreset" session "$tmp/keys.log" >"$tmp/session.out" 2>&1
grep "^FAIL\|not logged" "$tmp/session.out" && fail "the session: $(grep -c . "$tmp/session.out") complaint(s)"
log=$tmp/keys.log
grep -q "\[Validation\]" "$log" && fail "validation messages: $(grep -m3 '\[Validation\]' "$log")"
grep -q -F "WARN  [Cue] Panic (Shift+Esc)." "$log" || fail "no panic warning under Cue"
grep -q -E "\[Show\] Undo: .+\." "$log" || fail "no undo line"
for size in 16 32 48 256; do
  grep -q "Icon ($size x $size)" "$tmp/icons.txt" || fail "no $size px window icon: $(head -c 200 "$tmp/icons.txt")"
done
grep -q "Icon (64 x 64)" "$tmp/icons.txt" && fail "the 64 px icon is not a window icon"

# Clear emptied the panel (none of the lines before it), and it fills again (the Redo line).
grep -q -F "App  Ready." "$tmp/cleared.txt" && fail "the Log still holds the start-up lines after Clear"
grep -q -F "Show  Opened" "$tmp/cleared.txt" && fail "the Log still holds lines from before Clear"
grep -q -E "^[0-9:]{8}  info  Show  Redo: .+\.$" "$tmp/cleared.txt" ||
  fail "the Log shows no line added after Clear: $(head -c 300 "$tmp/cleared.txt")"
# Nothing the ring held was lost to Clear, and nothing was written twice: the log file holds
# exactly the lines standard output got, in order.
file=$(sed -n "s/.*This run's log is also written to \(.*\)\.$/\1/p" "$log" | head -1)
if [ -z "$file" ] || [ ! -f "$file" ]; then
  fail "no log file named in the run's output"
else
  lines() { grep -E "^[0-9]{2}:[0-9]{2}:[0-9]{2} " "$1"; }
  if ! diff <(lines "$log") <(lines "$file") >"$tmp/file.diff"; then
    fail "the log file and standard output differ: $(head -c 600 "$tmp/file.diff")"
  fi
  grep -c -F "Panic (Shift+Esc)." "$file" | grep -q -x 3 || fail "the log file does not hold the three panics"
fi

# Copy's text: every entry as time, level word, category and message, two spaces apart.
grep -q -E "^[0-9]{2}:[0-9]{2}:[0-9]{2}  info  App  Ready\.$" "$tmp/clipboard.txt" ||
  fail "the clipboard lacks the Ready line in Copy's form: $(head -c 300 "$tmp/clipboard.txt")"
grep -q -E "^[0-9:]{8}  info  Show  Opened .* \(3 cues\)\.$" "$tmp/clipboard.txt" || fail "the clipboard lacks the Opened line"

# The mix: the tone at about half of full scale (-6 dBFS), never clipping.
level=$(/usr/bin/python3 - "$tmp/mix.raw" <<'PY'
import array, sys
data = array.array("f")
try:
    blob = open(sys.argv[1], "rb").read()
except OSError:
    blob = b""
data.frombytes(blob[: len(blob) // 4 * 4])
print("%.3f" % (max((abs(v) for v in data), default=0.0)))
PY
)
/usr/bin/python3 -c "import sys; v=float('$level'); sys.exit(0 if 0.45 <= v <= 0.56 else 1)" ||
  fail "the mix peaks at $level, not about 0.50 (-6 dBFS)"

for shot in show sound tracking release cleared about; do
  [ -f "$tmp/$shot.png" ] || { fail "no $shot screenshot"; continue; }
  [ -n "$shots" ] && cp "$tmp/$shot.png" "$shots/shell_$shot.png"
done
if [ "$failures" != 0 ]; then
  cat "$tmp/session.out"
  tail -n 60 "$log"
  exit 1
fi
echo "keys under Xvfb: all checks passed"
