#!/usr/bin/env bash
# The Outputs tab as an operator meets it, under Xvfb on lavapipe with validation on: a show
# whose 32 x 32 pixel output "Main wall" shows the screen a playing movie is on and follows the
# Lucimesh canvas "Main" (pixels on at 32 x 32 from 15/1), with the program's test output on
# display 1. The main window is raised over the output window and the Outputs tab photographed
# twice, two seconds apart (the frame counts rise between them).
# Usage: outputs_xvfb.sh VANEHOST SHOW_MAKER [PRELOAD] [SCREENSHOT_FOLDER]
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
exe=$1
maker=$2
preload=${3:-}
shots=${4:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export VH_AUDIO_BACKEND=null VH_VULKAN_VALIDATION=1 XDG_CONFIG_HOME=$tmp/config TMPD=$tmp
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "$shots" ] && mkdir -p "$shots"

mkdir -p "$tmp/bin"
cat >"$tmp/bin/run_vanehost" <<WRAP
#!/usr/bin/env bash
if [ -n "$preload" ]; then exec env LD_PRELOAD="$preload" "$exe" "\$@"; else exec "$exe" "\$@"; fi
WRAP
chmod +x "$tmp/bin/run_vanehost"
export PATH=$tmp/bin:$PATH

xvfb() { "$root/tools/with-xvfb.sh" "-screen 0 1920x2400x24 -noreset" "$@"; }

# The show: colour bars that move, as HAP, and the show file written by our own writer.
show=$tmp/show
mkdir -p "$show/media"
ffmpeg -v error -y -f lavfi -i testsrc2=size=320x320:rate=30:duration=60 -c:v hap -format hap "$show/media/bars.mov" ||
  { echo "FAIL: ffmpeg could not make the movie"; exit 1; }
"$maker" "$show" >/dev/null || { echo "FAIL: the show could not be written"; exit 1; }

# A first short run writes the default layout (the same after 2 frames as after 10); the Outputs
# tab is then made the selected tab of its node, as an operator's click would leave it, and the
# Show screen's upper row is given nearly the whole height, as an operator's drag of the
# splitter would, so both cards fit.
xvfb bash -c 'run_vanehost --frames 3' >"$tmp/first.log" 2>&1 || fail "the first run exited $?"
layout=$tmp/config/Brackenfold/vanehost/layout-2.ini
if [ -f "$layout" ]; then
  awk -F, 'BEGIN { OFS = "," }
    /^Node=L,/ { for (i = 3; i <= NF; i++) if ($i == "outputs") { $2 = i - 3 } }
    /^Node=S,y,/ && !tall { $3 = "0.960000"; tall = 1 }
    { print }' "$layout" >"$tmp/layout.ini" && cp "$tmp/layout.ini" "$layout"
  grep -q "^Node=L,[0-9]*,.*outputs" "$layout" || fail "the layout has no node holding the Outputs panel"
else
  fail "no layout file after the first run"
fi

xvfb bash -c '
  log=$TMPD/run.log
  wait_for() { for _ in $(seq 1 1800); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; return 1; }
  run_vanehost --open "$TMPD/show" --go 1 --test-output 1:grid --frames 1000000 >"$log" 2>&1 & pid=$!
  wait_for "Output 2 ready (made in " || { echo "no test output" >>"$TMPD/steps"; kill $pid; wait $pid; exit 0; }
  wait_for "--go: pressed GO 1 time(s)." || echo "GO was not pressed" >>"$TMPD/steps"
  main=""
  for w in $(xdotool search --onlyvisible --pid $pid 2>/dev/null); do
    case "$(xdotool getwindowname "$w")" in *"Output "*) ;; *) main=$w ;; esac
  done
  [ -n "$main" ] || { echo "no main window" >>"$TMPD/steps"; kill $pid; wait $pid; exit 0; }
  xdotool windowsize "$main" 1600 2300
  # A loaded machine takes a while to resize: wait for it before raising and photographing.
  for _ in $(seq 1 100); do
    xdotool getwindowgeometry "$main" 2>/dev/null | grep -q "Geometry: 1600x2300" && break
    sleep 0.2
  done
  xdotool windowraise "$main"
  xdotool mousemove --window "$main" 100 1400  # over the empty cue list: no tooltip in the pictures
  # A loaded machine draws the interface a frame or two a second: photograph until the pixel
  # card shows the movie and the two pictures differ, for a minute at most.
  for _ in $(seq 1 10); do
    sleep 4
    import -window "$main" "$TMPD/outputs-1.png"
    sleep 2
    import -window "$main" "$TMPD/outputs-2.png"
    yellow=$(convert "$TMPD/outputs-2.png" -fuzz 12% -fill black +opaque "#ffff00" -fill white -opaque "#ffff00" -format "%[fx:int(mean*w*h+0.5)]" info:)
    moved=$(compare -metric AE "$TMPD/outputs-1.png" "$TMPD/outputs-2.png" null: 2>&1 | cut -d" " -f1)
    [ "${yellow:-0}" -ge 2000 ] && awk -v d="$moved" "BEGIN { exit !(d + 0 > 50) }" && break
  done
  kill $pid; wait $pid 2>/dev/null; exit 0'
[ -f "$tmp/steps" ] && while read -r line; do fail "$line"; done <"$tmp/steps"
grep -q "\[Validation\]" "$tmp/run.log" && fail "validation messages: $(grep -m3 '\[Validation\]' "$tmp/run.log")"
errors=$("$root/tests/ui/run_errors.sh" "$tmp/run.log")
[ -n "$errors" ] && fail "errors in the run: $(printf '%s\n' "$errors" | head -3)"
grep -q -F "Output 2 opened full screen on Display 1" "$tmp/run.log" || fail "the test output did not open on display 1"
for shot in outputs-1 outputs-2; do
  [ -f "$tmp/$shot.png" ] || { fail "no $shot screenshot"; continue; }
  [ -n "$shots" ] && cp "$tmp/$shot.png" "$shots/"
done
# Pixels of a colour (within a fuzz) in a picture.
count() { convert "$1" -fuzz "$3" -fill black +opaque "$2" -fill white -opaque "$2" -format "%[fx:int(mean*w*h+0.5)]" info:; }
if [ -f "$tmp/outputs-2.png" ]; then
  # The movie's yellow and cyan bars in the pixel card's picture, the green of the Live pills and
  # the white lines of the grid preview.
  for want in "#ffff00 2000 the movie's yellow bar" "#00ffff 2000 the movie's cyan bar" \
    "#3dd68c 300 the Live pills' green" "#ffffff 3000 the grid preview's lines"; do
    read -r colour least what <<<"$want"
    n=$(count "$tmp/outputs-2.png" "$colour" 12%)
    [ "${n:-0}" -ge "$least" ] || fail "$what: $n pixels of $colour, fewer than $least"
  done
fi
if [ -f "$tmp/outputs-1.png" ] && [ -f "$tmp/outputs-2.png" ]; then
  # Between the two pictures the frame counts rose and the movie moved on in the pixel card.
  # compare prints large counts in exponent form (3.48e+06): read it as a number.
  diff=$(compare -metric AE "$tmp/outputs-1.png" "$tmp/outputs-2.png" null: 2>&1 | cut -d' ' -f1)
  pixels=$(awk -v d="$diff" 'BEGIN { printf "%d", d + 0 }')
  [ "$pixels" -gt 50 ] 2>/dev/null || fail "the two pictures of the Outputs tab do not differ ($diff pixels)"
fi

if [ "$failures" != 0 ]; then
  for f in first run; do echo "--- $f.log"; tail -n 40 "$tmp/$f.log"; done
  exit 1
fi
echo "Outputs tab under Xvfb: all checks passed"
