#!/usr/bin/env bash
# A Tavik item on the wire. In a private network (unshare -rnm: loopback
# up with a 224.0.0.0/4 route) the program opens a show whose canvas "Wall" is patched at 3/10
# and whose cue 1 holds a Tavik item at 50 % on channel 73, with the sACN output on, and plays it
# with --go 1 under Xvfb. dumpcap records loopback; tshark's E1.31 dissector must read 128 at
# universe 3, slot 82 (10 + 73 - 1), from the source "Vanehost". The capture is kept.
# Usage: tavik_wire_xvfb.sh VANEHOST MAKE_TAVIK_SHOW OUT_FOLDER [PRELOAD]
set -uo pipefail
if [ -z "${VH_TAVIK_WIRE_NETNS:-}" ]; then
  exec env VH_TAVIK_WIRE_NETNS=1 unshare -rnm "$0" "$@"
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1 make_show=$2 out=$3 preload=${4:-}
mkdir -p "$out"
source "$root/tests/private_network.sh"
private_network
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config VH_AUDIO_BACKEND=null
mkdir -p "$XDG_CONFIG_HOME"
"$make_show" "$tmp/show" >/dev/null || { echo "FAIL: the show was not written"; exit 1; }

capture=$out/tavik-item-sacn.pcapng
rm -f "$capture"
dumpcap -q -i lo -w "$capture" >"$tmp/dumpcap.log" 2>&1 &
cap=$!
for _ in $(seq 1 100); do [ -s "$capture" ] && break; sleep 0.1; done
"$root/tools/with-xvfb.sh" "-screen 0 1600x1000x24 -noreset" env ${preload:+LD_PRELOAD="$preload"} \
  "$exe" --open "$tmp/show" --go 1 --frames 400 >"$tmp/run.log" 2>&1

read_slot() {
  tshark -r "$capture" --enable-heuristic acn -o acn.dmx_enable:TRUE -o acn.dmx_display_zeros:TRUE \
    -o acn.dmx_display_leading_zeros:TRUE \
    -Y 'acn.dmx.source_name=="Vanehost" && acn.dmx.universe==3' -T fields -E aggregator=, -e acn.dmx.data 2>/dev/null |
    python3 -c '
import sys
seen = {}
for line in sys.stdin:
    levels = []
    for row in line.strip().split(","):
        if ":" not in row:
            continue
        levels += [int(w, 16) for w in row.split(":", 1)[1].split() if w != "|"]
    if len(levels) >= 82:
        seen[levels[81]] = seen.get(levels[81], 0) + 1
print(" ".join(f"{v}x{n}" for v, n in sorted(seen.items())))
'
}
# The capture is read until it holds the level (the last packets may still be on their way
# into it), for a minute at most.
end=$((SECONDS + 60))
until slots=$(read_slot); grep -q -E '(^| )128x[0-9]+' <<<"$slots" || [ "$SECONDS" -ge "$end" ]; do sleep 0.5; done
kill -INT "$cap"
wait "$cap" 2>/dev/null
echo "universe 3, slot 82 (value x packets): ${slots:-none}"
if grep -q -E '(^| )128x[0-9]+' <<<"$slots"; then
  echo "PASS: 128 at universe 3, slot 82 from Vanehost; capture $capture"
  exit 0
fi
echo "FAIL: no 128 at universe 3, slot 82"
tail -20 "$tmp/run.log"
exit 1
