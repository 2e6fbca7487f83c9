#!/usr/bin/env bash
# The demo show as `tools/dev run` plays it without a display: under Xvfb on lavapipe with
# validation on and SDL's disk audio driver recording the mix. Checks the log's order, that the
# screenshot is of the output window showing the movie, and that the mix holds 440 Hz after GO.
# Usage: demo_xvfb.sh VANEHOST MAKE_DEMO_SHOW [PRELOAD]
set -uo pipefail
exe=$1
maker=$2
preload=${3:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$root/tools/make-demo-show.sh" "$maker" "$tmp/show" || { echo "FAIL: the demo show was not made"; exit 1; }
cat >"$tmp/vanehost" <<WRAP
#!/usr/bin/env bash
if [ -n "$preload" ]; then exec env LD_PRELOAD="$preload" "$exe" "\$@"; else exec "$exe" "\$@"; fi
WRAP
chmod +x "$tmp/vanehost"

# The output window fills the screen: at the movie's own size, each output frame costs less than
# half of what a 1920x1080 one does on the software GPU, and shows the same movie.
run() {  # run N: one run of the demo, its log in $tmp/logN, its screenshot $tmp/shotN.png
  env -u DISPLAY HOME="$tmp/home$1" VH_VULKAN_VALIDATION=1 SDL_AUDIODRIVER=disk VH_DEMO_SCREEN=1280x720 \
    SDL_DISKAUDIOFILE="$tmp/mix$1.raw" SDL_AUDIO_CHANNELS=2 VH_SCREENSHOT="$tmp/shot$1.png" \
    VH_DEMO_LOG="$tmp/log$1" "$root/tools/run-demo.sh" "$tmp/vanehost" "$tmp/show" >"$tmp/run$1" 2>&1
}

check_run() {
  local n=$1 log=$tmp/log$1
  [ -f "$log" ] || { fail "run $n wrote no log"; return; }
  local opened pressed go
  opened=$(grep -n -E "Opened .* \(1 cue\)\.$" "$log" | cut -d: -f1)
  pressed=$(grep -n -F -- "--go: pressed GO 1 time(s)." "$log" | cut -d: -f1)
  go=$(grep -n -F "GO: cue 1 (Demo)." "$log" | cut -d: -f1)
  [ "$(echo "$opened" | grep -c .)" = 1 ] || fail "run $n: 'Opened … (1 cue).' not logged once"
  [ "$(echo "$pressed" | grep -c .)" = 1 ] || fail "run $n: '--go: pressed GO 1 time(s).' not logged once"
  [ "$(echo "$go" | grep -c .)" = 1 ] || fail "run $n: 'GO: cue 1 (Demo).' not logged once"
  if [ -n "$opened" ] && [ -n "$pressed" ] && [ -n "$go" ]; then
    [ "$opened" -lt "$pressed" ] && [ "$pressed" -lt "$go" ] || fail "run $n: opened, pressed and GO out of order"
  fi
  grep -q "\[Validation\]" "$log" && fail "run $n: validation messages: $(grep -m3 '\[Validation\]' "$log")"
  grep -q "Shutting down." "$log" || fail "run $n: the program did not close in order after the screenshot"
  grep -q "Opened with warnings\|thing(s) in this show" "$log" && fail "run $n: the demo opened with warnings"

  # The screenshot: the output window, showing the movie (testsrc2 is colourful, never flat).
  grep -q "Screenshot of the output window" "$tmp/run$n" || fail "run $n: no output window was captured"
  if [ -f "$tmp/shot$n.png" ]; then
    local colours
    colours=$(identify -format "%k" "$tmp/shot$n.png" 2>/dev/null || echo 0)
    [ "${colours:-0}" -gt 200 ] || fail "run $n: the screenshot holds $colours colours, not the movie"
  else
    fail "run $n: no screenshot"
  fi

  # The mix: 440 Hz after GO.
  local out
  out=$(/usr/bin/python3 - "$tmp/mix$n.raw" "$log" <<'PY'
import array, re, sys
raw, log = sys.argv[1], sys.argv[2]
channels, rate = 2, 48000
for line in open(log, errors="replace"):
    m = re.search(r"Sound out: .*, (\d+) outputs, (\d+) Hz", line)
    if m:
        channels, rate = int(m.group(1)), int(m.group(2))
data = array.array("f")
try:
    with open(raw, "rb") as f:
        blob = f.read()
except OSError:
    blob = b""
data.frombytes(blob[: len(blob) // 4 * 4])
x = data[0::channels]
start = next((i for i, v in enumerate(x) if abs(v) > 1e-3), None)
if start is None:
    print("silent"); sys.exit(0)
a, b = start + rate // 5, start + rate // 5 + rate
if b > len(x):
    print("short"); sys.exit(0)
seg = x[a:b]
crossings = sum(1 for i in range(1, len(seg)) if (seg[i - 1] < 0) != (seg[i] < 0))
print("%.1f" % (crossings / 2.0 * rate / len(seg)))
PY
)
  case "$out" in
    silent|short|"") fail "run $n: the mix holds no tone after GO ($out)" ;;
    *) awk -v f="$out" 'BEGIN { exit !(f > 437 && f < 443) }' || fail "run $n: the mix is at $out Hz, not 440" ;;
  esac
}

# Two runs side by side, each on its own display and home: the second must give the same.
run 1 &
first=$!
run 2
wait "$first"
check_run 1
check_run 2
if [ "$failures" -gt 0 ]; then
  echo "--- first run's output ---"; tail -40 "$tmp/run1"
  echo "$failures failure(s)"
  exit 1
fi
echo "The demo played twice: opened, pressed, GO, the movie on the output and 440 Hz in the mix."
