#!/usr/bin/env bash
# The questions that hold --go back, under Xvfb on lavapipe: a show folder with a newer autosave
# asks "Recover unsaved changes?", one with a broken show.json offers its backup, and neither
# lets GO through while open; a show that opens with warnings holds --go until Return closes the
# notice, and GO follows. Each popup is photographed once it is drawn.
# Usage: questions_xvfb.sh VANEHOST MAKE_DEMO_SHOW [PRELOAD] [SCREENSHOT_FOLDER]
set -uo pipefail
exe=$1
maker=$2
preload=${3:-}
shots=${4:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export VH_AUDIO_BACKEND=null
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "$shots" ] && mkdir -p "$shots"

"$root/tools/make-demo-show.sh" "$maker" "$tmp/demo" || { echo "FAIL: the demo show was not made"; exit 1; }
mkdir -p "$tmp/bin"
cat >"$tmp/bin/run_vanehost" <<WRAP
#!/usr/bin/env bash
if [ -n "$preload" ]; then exec env LD_PRELOAD="$preload" "$exe" "\$@"; else exec "$exe" "\$@"; fi
WRAP
chmod +x "$tmp/bin/run_vanehost"
export PATH=$tmp/bin:$PATH

# A newer autosave: the same show under another name, written after show.json.
cp -r "$tmp/demo" "$tmp/recover"
sed 's/"name": "Demo"/"name": "Demo (autosaved)"/' "$tmp/demo/show.json" >"$tmp/recover/autosave.json"
touch -d '-1 hour' "$tmp/recover/show.json"
# A broken show.json with a good backup.
cp -r "$tmp/demo" "$tmp/broken"
mkdir -p "$tmp/broken/backups"
cp "$tmp/demo/show.json" "$tmp/broken/backups/show-20261217-101500.json"
printf '{"cue_lists": [' >"$tmp/broken/show.json"
# Two values the reader does not know: the show opens with warnings.
cp -r "$tmp/demo" "$tmp/warn"
sed -e 's/"colour": "none"/"colour": "plaid"/' -e 's/"fade_shape": "equal_power"/"fade_shape": "wobbly"/' \
  "$tmp/demo/show.json" >"$tmp/warn/show.json"

# session NAME FOLDER FRAMES WAIT_FOR -- steps: runs the program on FOLDER with --go 1, waits
# for its window and for a log line, then runs the steps (wid and log are set) and waits for
# the program to end.
cat >"$tmp/bin/session" <<'SESSION'
#!/usr/bin/env bash
# The question's card is drawn in the middle of the window, where the panels are otherwise
# nearly flat (about a dozen colours): a box there with its text holds hundreds.
colours_mid() { convert "$1" -gravity center -crop 420x100+0+0 +repage -format '%k' info: 2>/dev/null || echo 0; }
name=$1; folder=$2; frames=$3; ready=$4; shift 4
log=$TMPD/$name.log
HOME=$TMPD/home-$name run_vanehost --open "$folder" --go 1 --frames "$frames" >"$log" 2>&1 & pid=$!
wid=$(timeout 120 xdotool search --sync --name Cuevane | head -1)
wait_for() { for _ in $(seq 1 1200); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; return 1; }
wait_for "$ready" || echo "never logged: $ready" >>"$log.steps"
# The first frames are slow on a software GPU: shoot once the popup's card is in the middle
# (watched cheaply, then judged on the screenshot).
shoot() {
  for _ in $(seq 1 8); do
    /usr/bin/python3 "$WATCH" colours 420 100 100 10
    import -window root "$1"
    [ "$(colours_mid "$1")" -gt 100 ] && return 0
  done
  return 1
}
for step in "$@"; do eval "$step"; done
wait "$pid"
SESSION
chmod +x "$tmp/bin/session"
export TMPD=$tmp WATCH=$root/tools/x-watch.py

xvfb() { "$root/tools/with-xvfb.sh" "-screen 0 1600x900x24" "$@"; }

# The question is photographed, then left open for a few more seconds (GO would be pressed
# within a few frames if nothing held it back) before the program is stopped.
xvfb session recover "$tmp/recover" 100000 "Ready." 'shoot "$TMPD/recover.png" || echo "no question drawn" >>"$log.steps"' \
  'sleep 5' 'kill -TERM "$pid"' || fail "the recovery run exited $?"
xvfb session broken "$tmp/broken" 100000 "Offering the backup from " 'shoot "$TMPD/broken.png" || echo "no question drawn" >>"$log.steps"' \
  'sleep 5' 'kill -TERM "$pid"' || fail "the backup run exited $?"
xvfb session warn "$tmp/warn" 3000 "Opened " \
  'shoot "$TMPD/warn.png" || echo "no notice drawn" >>"$log.steps"' \
  'sleep 2' \
  'grep -q -F -- "--go: pressed GO" "$log" && echo "GO went through the notice" >>"$log.steps"' \
  'xdotool windowfocus --sync "$wid"' \
  'for _ in $(seq 1 10); do xdotool key Return; for _ in $(seq 1 20); do grep -q -F -- "--go: pressed GO 1 time(s)." "$log" && break 2; sleep 0.1; done; done' \
  'wait_for "--go: pressed GO 1 time(s)." || echo "no GO after Return" >>"$log.steps"' \
  'kill -TERM "$pid"' ||
  true  # ended by TERM

for run in recover broken warn; do
  [ -f "$tmp/$run.log.steps" ] && fail "$run: $(cat "$tmp/$run.log.steps")"
done
for run in recover broken; do
  log=$tmp/$run.log
  grep -q -F -- "--go: pressed GO" "$log" && fail "$run: GO was pressed while the question was open"
  grep -q "GO: cue" "$log" && fail "$run: a cue ran while the question was open"
  grep -q "Asked to stop (SIGTERM); closing." "$log" && grep -q "Shutting down." "$log" ||
    fail "$run: the run did not close in order when stopped: $(tail -3 "$log")"
  [ -f "$tmp/$run.png" ] || fail "$run: no screenshot"
done
if [ -n "$shots" ]; then for run in recover broken warn; do [ -f "$tmp/$run.png" ] && cp "$tmp/$run.png" "$shots/"; done; fi
grep -q -E "Offering the backup from .* \(show-20261217-101500\.json\)\.$" "$tmp/broken.log" ||
  fail "broken: the offer is not logged as it should be: $(grep -m1 Offering "$tmp/broken.log")"
grep -q "Opened " "$tmp/recover.log" && fail "recover: the show opened without an answer"
grep -q -F -- "--go: pressed GO 1 time(s)." "$tmp/warn.log" || fail "warn: GO never followed the notice"
grep -q "unknown colour 'plaid'" "$tmp/warn.log" || fail "warn: the reader's warning is not in the log"

if [ "$failures" -gt 0 ]; then
  for run in recover broken warn; do echo "--- $run.log"; tail -15 "$tmp/$run.log"; done
  exit 1
fi
echo "questions_xvfb: all checks passed"
