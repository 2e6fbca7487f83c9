# Sourced by the Lucimesh, Taviks and console X runs. Every wait is on what comes next (a log
# line, frames the main window has drawn), never a fixed time, so a busy machine only makes a run
# slower. Needs ROOT (the source tree) and TMPD (the run's folder).

# --- outside the X server ---------------------------------------------------------------------

source "$ROOT/tests/private_network.sh"  # private_network

# The fake Tavik on port 8081 (its pid in FAKE) and its mDNS announcement as "Foyer" (RESPONDER),
# both ready before the program starts.
start_fake_tavik() {
  local peers=$ROOT/tests/devices/peers
  node "$peers/fake_tavik.js" '{"port":8081}' >"$TMPD/fake.log" 2>&1 &
  FAKE=$!
  /usr/bin/python3 "$peers/mdns_responder.py" >"$TMPD/responder.log" 2>&1 &
  RESPONDER=$!
  export FAKE RESPONDER
  local end=$((SECONDS + 60))
  until grep -q listening "$TMPD/fake.log" 2>/dev/null && grep -q listening "$TMPD/responder.log" 2>/dev/null; do
    [ "$SECONDS" -lt "$end" ] || { echo "FAIL: the fake Tavik did not start: $(cat "$TMPD/fake.log" "$TMPD/responder.log")"; exit 1; }
    sleep 0.1
  done
}

# --- inside the X server ----------------------------------------------------------------------

LOG=$TMPD/vanehost.log
# Starts the program (through PRELOAD when set) with its output in LOG; its pid in PID and its
# main window in WID.
start_vanehost() {
  if [ -n "${PRELOAD:-}" ]; then
    env LD_PRELOAD="$PRELOAD" "$VANEHOST" "$@" >"$LOG" 2>&1 &
  else
    "$VANEHOST" "$@" >"$LOG" 2>&1 &
  fi
  PID=$!
  WID=""
  local w end=$((SECONDS + 300))
  while [ -z "$WID" ] && [ "$SECONDS" -lt "$end" ] && kill -0 "$PID" 2>/dev/null; do
    for w in $(xdotool search --onlyvisible --pid "$PID" 2>/dev/null); do
      case "$(xdotool getwindowname "$w" 2>/dev/null)" in *"Output "*) ;; *Cuevane*) WID=$w ;; esac
    done
    [ -n "$WID" ] || sleep 0.2
  done
  [ -n "$WID" ] || { echo "FAIL: the program showed no main window"; tail -20 "$LOG"; return 1; }
}

# wait_for TEXT [SECONDS]: until the log holds TEXT (120 s at most).
wait_for() {
  local end=$((SECONDS + ${2:-120}))
  until grep -q -F -- "$1" "$LOG"; do
    [ "$SECONDS" -lt "$end" ] && kill -0 "$PID" 2>/dev/null || { echo "FAIL: no \"$1\" in the log"; return 1; }
    sleep 0.1
  done
}

# frames [COUNT]: until the main window has drawn COUNT more frames, so that the program has taken
# in what was sent and drawn its answer (one frame may be in flight, another queued).
frames() {
  "$ROOT/tools/x-watch.py" frames "$WID" "${1:-4}" 120 || { echo "FAIL: the main window stopped drawing"; return 1; }
}

# click X Y: the press and the release each held over frames, so the interface sees both there.
click_at() {
  xdotool mousemove --window "$WID" "$1" "$2" && frames 2 && xdotool mousedown 1 && frames 2 && xdotool mouseup 1 &&
    frames && xdotool mousemove --window "$WID" 5 5 && frames
}

# find_places PROBE_ARGS...: the layout probe's places ("kind name x y" lines, in PLACES) for the
# main window at its size now; taken from the file made for that size before the program started,
# when there is one (so the probe does not share the cores with the program).
find_places() {
  local geom
  geom=$(xdotool getwindowgeometry "$WID" | awk '/Geometry/ { print $2 }')
  PLACES=$TMPD/probe-$geom.txt
  [ -s "$PLACES" ] || "$PROBE" "${geom%x*}" "${geom#*x}" "$@" >"$PLACES"
}

# click KIND NAME: a click where the probe placed it.
click() {
  local x y
  read -r x y <<<"$(awk -v k="$1" -v n="$2" '$1 == k && $2 == n { print $3, $4 }' "$PLACES")"
  [ -n "$x" ] || { echo "FAIL: the probe did not say where $1 $2 is"; return 1; }
  echo "$1 $2 at $x $y"
  click_at "$x" "$y"
}

# The default layout of a fresh settings folder, settled once the transport has its size.
wait_for_layout() { wait_for "Transport sized to its keys" && frames 4; }

# The window raised and focused, for keys and clicks.
focus_main() {
  xdotool windowactivate --sync "$WID" 2>/dev/null || xdotool windowfocus "$WID"
  frames 2
}

# The program asked to close; the leak check at its exit may take long under the sanitizers: a
# minute, then it is cut short.
stop_vanehost() {
  kill "$PID" 2>/dev/null
  local end=$((SECONDS + 60))
  while kill -0 "$PID" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do sleep 0.1; done
  kill -9 "$PID" 2>/dev/null
  wait "$PID" 2>/dev/null
}
