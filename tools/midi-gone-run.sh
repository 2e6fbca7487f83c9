#!/usr/bin/env bash
# midi-gone-run.sh VANEHOST [SHOTS]: a MIDI device that goes away and comes back while a show
# runs, by hand (not a CTest test). A JACK server of its own with the dummy back end and mido
# as the device "Console:out"; a show of two cues whose MIDI trigger (note 60, any channel)
# fires "GO cue 2", with the Show screen's Setup group showing the Inputs panel tall enough to
# read its MIDI pill. Under a virtual X server:
#   note 60 is sent: the log says "Console:out MIDI ch 1 note 60 → GO cue 2";
#   the device's port is closed: the MIDI pill says it is gone (SHOTS/midi-gone.png, taken as
#   soon as the warning is in the log) and the log has one warning;
#   the port is opened again: "MIDI: listening to Console:out." comes without touching the
#   panel, and the same note fires cue 2 again (SHOTS/midi-back.png).
# The log goes to SHOTS/midi-gone-run.log. It fails when a line does not come in time (every
# wait is bounded by the machine's time: 60 s each), or the warning is said more than once.
#   tools/midi-gone-run.sh build/release/vanehost build/shots
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "$1")
shots=$(realpath -m "${2:-$root/build/shots}")
mkdir -p "$shots"
work=$(mktemp -d)
jack_pid="" peer_pid="" app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null
  [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The JACK server, under a name of this run's own.
export JACK_DEFAULT_SERVER=vh-midi-gone-$$
jackd --no-realtime --sync -d dummy -r 48000 -p 128 >"$work/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 1 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || { echo "FAIL: jackd did not start: $(tail -3 "$work/jackd.log")"; exit 1; }

# The device: mido over RtMidi's JACK back end, told what to do through a pipe.
mkfifo "$work/peer.in"
/usr/bin/python3 -u -c '
import sys, mido
backend = mido.Backend("mido.backends.rtmidi/UNIX_JACK")
port = None
for line in sys.stdin:
    w = line.split()
    if w[0] == "open": port = backend.open_output("out", client_name="Console")
    elif w[0] == "close": port.close(); port = None
    elif w[0] == "note": port.send(mido.Message("note_on", note=60, velocity=100))
    print("done", w[0], flush=True)
' <"$work/peer.in" >"$work/peer.out" 2>&1 &
peer_pid=$!
exec 7>"$work/peer.in"
peer() { echo "$1" >&7; }
peer open

# The show: two cues, MIDI on from Console:out, note 60 firing cue 2.
mkdir -p "$work/show" "$work/config"
cat >"$work/show/show.json" <<'SHOW'
{
  "format": "vanehost-show",
  "version": 1,
  "id": "b1d0c0ffee000001",
  "name": "MIDI device run",
  "frame_rate": {"num": 60, "den": 1},
  "cue_lists": [{"id": "b1d0c0ffee000002", "name": "Main", "cues": [
    {"id": "b1d0c0ffee000011", "number": "1", "name": "Walk-in", "trigger": "go"},
    {"id": "b1d0c0ffee000012", "number": "2", "name": "Scene two", "trigger": "go"}]}],
  "outputs": [],
  "inputs": {
    "osc": {"on": false, "port": 53000},
    "sacn": {"on": false},
    "midi": {"on": true, "device": "Console:out"},
    "bindings": [{"id": "b1d0c0ffee000021", "kind": "midi", "action": "go_cue", "cue": "b1d0c0ffee000012",
                  "midi": {"type": "note", "channel": 0, "number": 60}}]
  }
}
SHOW
export XDG_CONFIG_HOME=$work/config VH_AUDIO_BACKEND=null
log=$work/run.log
xvfb() { "$root/tools/with-xvfb.sh" "-screen 0 1920x2400x24 -noreset" "$@"; }

# A first short run writes the default layout; the Setup group is then made its node's chosen
# tab and given nearly the whole height, as an operator's click and drag of the splitter would.
xvfb "$exe" --frames 3 >"$work/first.log" 2>&1 || { echo "FAIL: the first run: $(tail -3 "$work/first.log")"; exit 1; }
layout=$work/config/Brackenfold/vanehost/layout-2.ini
awk -F, 'BEGIN { OFS = "," }
  /^Node=L,/ { for (i = 3; i <= NF; i++) if ($i == "setup") { $2 = i - 3 } }
  /^Node=S,y,/ && !tall { $3 = "0.120000"; tall = 1 }
  { print }' "$layout" >"$work/layout.ini" && cp "$work/layout.ini" "$layout"
grep -q "^Node=L,[0-9]*,.*setup" "$layout" || { echo "FAIL: the layout has no node holding Setup"; exit 1; }

cat >"$work/session" <<SESSION
#!/usr/bin/env bash
"$exe" --open "$work/show" --frames 100000000 >"$log" 2>&1 & pid=\$!
echo \$pid >"$work/app.pid"
problem() { echo "FAIL: \$*" >>"$work/problems"; }
# Waits for the N-th log line holding the text (60 s at most).
wait_for() {
  local n=\${2:-1}
  for _ in \$(seq 1 600); do
    [ "\$(grep -c -F -- "\$1" "$log")" -ge "\$n" ] && return 0
    sleep 0.1
  done
  problem "no line \"\$1\" (\$n)"; return 1
}
wid=""
wait_for "[App] Ready." || exit 0
for _ in \$(seq 1 600); do
  wid=\$(xdotool search --onlyvisible --pid \$pid 2>/dev/null | head -1)
  [ -n "\$wid" ] && break
  sleep 0.1
done
[ -n "\$wid" ] || { problem "no main window"; exit 0; }
xdotool windowsize "\$wid" 1600 2300
for _ in \$(seq 1 100); do
  xdotool getwindowgeometry "\$wid" 2>/dev/null | grep -q "Geometry: 1600x2300" && break
  sleep 0.2
done
xdotool mousemove --window "\$wid" 1590 20  # off the panels: no tooltip in the pictures
frames() { "$root/tools/x-watch.py" frames "\$wid" "\${1:-4}" 120 >/dev/null || true; }

wait_for "MIDI: listening to Console:out." 1 || exit 0
# JACK makes a new connection at one of its next cycles: the note is sent until it fires.
fire() {
  for _ in \$(seq 1 20); do
    echo note >&7
    for _ in \$(seq 1 10); do
      [ "\$(grep -c -F "Console:out MIDI ch 1 note 60 → GO cue 2" "$log")" -ge "\$1" ] && return 0
      sleep 0.1
    done
  done
  problem "note 60 did not fire cue 2 (time \$1)"
}
fire 1
frames
import -window "\$wid" "$work/midi-before.png"

# The device goes away.
echo close >&7
date +%s.%N >"$work/closed.at"
wait_for "MIDI: Console:out is gone; listening again when it is back." 1 && date +%s.%N >"$work/gone.at"
frames 2
import -window "\$wid" "$shots/midi-gone.png"
date +%s.%N >"$work/shot.at"

# It comes back: found by itself at the next look, and the note fires cue 2 again.
echo open >&7
wait_for "MIDI: listening to Console:out." 2 && date +%s.%N >"$work/back.at"
fire 2
frames
import -window "\$wid" "$shots/midi-back.png"
kill -TERM \$pid 2>/dev/null
wait \$pid || true
SESSION
chmod +x "$work/session"
xvfb "$work/session"
status=0
[ -f "$work/problems" ] && { cat "$work/problems"; status=1; }
warnings=$(grep -c -F "MIDI: Console:out is gone; listening again when it is back." "$log")
[ "$warnings" = 1 ] || { echo "FAIL: $warnings gone warnings, not one"; status=1; }
if [ -f "$work/closed.at" ] && [ -f "$work/shot.at" ]; then
  awk -v a="$(cat "$work/closed.at")" -v b="$(cat "$work/shot.at")" \
    'BEGIN { printf "closed to gone-picture: %.1f s of the machine'"'"'s time\n", b - a }'
fi
if [ -f "$work/gone.at" ] && [ -f "$work/back.at" ]; then
  awk -v a="$(cat "$work/gone.at")" -v b="$(cat "$work/back.at")" \
    'BEGIN { printf "gone to back: %.1f s of the machine'"'"'s time\n", b - a }'
fi
grep -F -e "[Input]" -e "[Show]" "$log"
cp "$log" "$shots/midi-gone-run.log"
exit $status
