#!/usr/bin/env bash
# An update as the operator takes it, end to end: an install root made by vanehost-launcher from
# a build configured with the update host "updates.vanehost.test" and the key of
# e2e_signing_key.pem; an HTTPS server on port 443 of a network of the test's own, reached
# through /etc/hosts and a CA bundle bound over from the test's own files; under Xvfb, with
# xdotool: Help > Check for Updates, Download, Install once the run is 30 s old (the program's
# own wait, run for real), Restart now. The program exits 42, the launcher starts slot b, and 30 s
# later state.json names b active. A second install's 0.1.9 exits 1 at once: the launcher rolls
# it back and slot a starts by itself.
# Usage: update_e2e.sh VANEHOST LAUNCHER LAYOUT_PROBE [SCREENSHOT_FOLDER] [PRELOAD]
# PRELOAD (a sanitizer build's Vulkan driver) is preloaded into the launcher and so the program.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${VH_E2E_INSIDE:-}" != 1 ]; then
  for tool in unshare xdotool import convert openssl b2sum python3 tar ip; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing"; exit 1; }
  done
  exec env VH_E2E_INSIDE=1 unshare -rnm "$0" "$@"
fi

exe=$(realpath "$1")
launcher=$(realpath "$2")
probe=$(realpath "$3")
shots=${4:-}
preload=${5:-}
[ -n "$shots" ] && mkdir -p "$shots"
tmp=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# --- the private network: loopback up, the update host on it, our CA trusted ------------------
ip link set lo up || { echo "FAIL: no loopback"; exit 1; }
printf '127.0.0.1 localhost updates.vanehost.test\n' >"$tmp/hosts"
mount --bind "$tmp/hosts" /etc/hosts || { echo "FAIL: could not bind /etc/hosts"; exit 1; }
(
  cd "$tmp" || exit 1
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.crt \
    -days 2 -subj '/CN=Cuevane e2e CA' -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign &&
    printf 'subjectAltName=DNS:updates.vanehost.test\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext &&
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
      -subj /CN=updates.vanehost.test &&
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -out server.crt \
      -extfile server.ext
) >"$tmp/openssl.log" 2>&1 || { cat "$tmp/openssl.log"; echo "FAIL: no certificates"; exit 1; }
mount --bind "$tmp/ca.crt" /etc/ssl/certs/ca-certificates.crt || { echo "FAIL: could not bind the CA bundle"; exit 1; }

www=$tmp/www
mkdir -p "$www/updates/vanehost" "$www/packages"
# publish PROGRAM_FILE: 0.1.9 as a tar.gz holding that program (and the build's assets), with a
# list signed by the test key.
publish() {
  rm -rf "$www/packages/vanehost-0.1.9"
  mkdir -p "$www/packages/vanehost-0.1.9"
  cp "$1" "$www/packages/vanehost-0.1.9/vanehost"
  [ -d "$(dirname "$exe")/assets" ] && cp -r "$(dirname "$exe")/assets" "$www/packages/vanehost-0.1.9/"
  (cd "$www/packages" && tar czf vanehost-0.1.9-linux-x64.tar.gz vanehost-0.1.9) || return 1
  local package=$www/packages/vanehost-0.1.9-linux-x64.tar.gz
  local digest size
  digest=$(b2sum -l 256 "$package" | cut -c1-64)
  size=$(stat -c %s "$package")
  printf '{"schema": 1, "version": "0.1.9", "notes": "The end-to-end test'"'"'s update.", "builds": {"linux-x64": {"url": "https://updates.vanehost.test/packages/vanehost-0.1.9-linux-x64.tar.gz", "blake2b": "%s", "size": %s}}}\n' \
    "$digest" "$size" >"$www/updates/vanehost/manifest.json"
  openssl pkeyutl -sign -rawin -inkey "$here/e2e_signing_key.pem" -in "$www/updates/vanehost/manifest.json" \
    -out "$www/updates/vanehost/manifest.json.sig"
}
python3 "$here/https_server.py" --port=443 "$www" "$tmp/server.crt:$tmp/server.key" >"$tmp/ports" 2>&1 &
server=$!
for _ in $(seq 1 100); do [ -s "$tmp/ports" ] && break; sleep 0.1; done
[ "$(cat "$tmp/ports")" = 443 ] || { echo "FAIL: the server did not take port 443: $(cat "$tmp/ports")"; exit 1; }

"$probe" 1600 900 1 "" 0 >"$tmp/layout.txt" || { echo "FAIL: the layout probe failed"; exit 1; }

[ -n "$preload" ] && export LD_PRELOAD=$preload
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/../lsan.supp}
export XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home VH_AUDIO_BACKEND=null SDL_AUDIODRIVER=dummy
export TMP_ROOT=$tmp LAYOUT=$tmp/layout.txt SHOTS=${shots:-$tmp} LAUNCHER=$launcher
export -f fail

cat >"$tmp/session" <<'SESSION'
#!/usr/bin/env bash
# session ROOT LOG SHOT_PREFIX EXPECT: one install, driven to Restart now.
root=$1 log=$2 prefix=$3 expect=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
"$root/vanehost-launcher" >"$log" 2>&1 & launcher_pid=$!
start=$(date +%s)
wid=$(timeout 90 xdotool search --sync --name Cuevane | head -1)
[ -n "$wid" ] || { echo "FAIL: no window"; cat "$log"; exit 1; }
wait_for() { for _ in $(seq 1 "${2:-900}"); do grep -q -F -- "$1" "$log" && return 0; sleep 0.1; done; fail "not logged: $1"; return 1; }
at() { awk -v k="$1" -v n="$2" '$1 == k && $2 == n { print $3, $4 }' "$LAYOUT"; }
click() { xdotool mousemove --window "$wid" "$1" "$2"; sleep 0.5; xdotool mousedown 1; sleep 0.3; xdotool mouseup 1; sleep 0.7; }
shot() { sleep 1; import -window root "$SHOTS/$1.png"; }
# find R G B: the centre of the pixels of that colour (within 12 per channel) in the middle of
# the screen, where the Updates window is; empty when there are none.
find() {
  import -window root "$TMP_ROOT/find.png"
  convert "$TMP_ROOT/find.png" -crop 500x600+550+150 +repage ppm:- | python3 -c '
import sys
data = sys.stdin.buffer.read()
parts = data.split(b"\n", 3)
w, h = map(int, parts[1].split())
px = parts[3]
r0, g0, b0 = (int(v) for v in sys.argv[1:4])
xs = ys = n = 0
for y in range(0, h, 2):
    for x in range(0, w, 2):
        i = 3 * (y * w + x)
        if abs(px[i] - r0) < 12 and abs(px[i + 1] - g0) < 12 and abs(px[i + 2] - b0) < 12:
            xs += x; ys += y; n += 1
if n > 10:
    print(550 + xs // n, 150 + ys // n)
' "$1" "$2" "$3"
}
# press NAME R G B [R G B]: clicks the window's button of that colour (or of its hovered
# colour), once it shows.
press() {
  local xy=""
  for _ in $(seq 1 60); do
    xy=$(find "$2" "$3" "$4")
    [ -z "$xy" ] && [ $# -ge 7 ] && xy=$(find "$5" "$6" "$7")
    [ -n "$xy" ] && break
    sleep 0.5
  done
  [ -n "$xy" ] || { fail "no $1 button"; return 1; }
  read -r x y <<<"$xy"
  xdotool mousemove "$x" "$y"; sleep 0.5; xdotool mousedown 1; sleep 0.3; xdotool mouseup 1; sleep 0.7
}
wait_for "Ready." 600
# The quiet check at start finds it first; while it runs the menu item is disabled.
wait_for "Version 0.1.9 is available (this is 0.1.8)."
sleep 1
read -r hx hy <<<"$(at menu Help)"
read -r ux uy <<<"$(at menu Check-for-Updates)"
click "$hx" "$hy"
[ "$prefix" = run1 ] && shot "updates-e2e-help-menu"
click "$ux" "$uy"
for _ in $(seq 1 600); do [ "$(grep -c -F "Version 0.1.9 is available (this is 0.1.8)." "$log")" -ge 2 ] && break; sleep 0.1; done
[ "$(grep -c -F "Version 0.1.9 is available (this is 0.1.8)." "$log")" -ge 2 ] || fail "Check for Updates did not check again"
shot "updates-e2e-$prefix-available"
press Download 255 176 58
wait_for "Downloaded 0.1.9 ("
shot "updates-e2e-$prefix-downloaded"
# Install waits until this run has lasted 30 s.
now=$(date +%s); [ $((now - start)) -lt 33 ] && sleep $((33 - (now - start)))
press Install 255 176 58
wait_for "Version 0.1.9 is installed beside this one (slot b). It runs the next time Cuevane starts; if it will not start, this version comes back."
shot "updates-e2e-$prefix-installed"
press "Restart now" 61 214 140 110 230 170
wait_for "Restarting into 0.1.9 (asked from the update window)."
if [ "$expect" = updated ]; then
  wait_for "Updated to 0.1.9 (slot b)." 900
  grep -q '"active_slot": "b"' "$root/state.json" || fail "state.json does not name b active: $(cat "$root/state.json")"
else
  wait_for "Version 0.1.9 did not start here and was rolled back; it is not offered again." 900
  wait_for "Version 0.1.9 is published but did not start here before; not offered." 900
  grep -q '"failed_version": "0.1.9"' "$root/state.json" || fail "state.json names no failed version: $(cat "$root/state.json")"
  grep -q '"active_slot": "a"' "$root/state.json" || fail "state.json does not name a active: $(cat "$root/state.json")"
fi
sleep 1
shot "updates-e2e-$prefix-after"
kill -TERM "$launcher_pid"
wait "$launcher_pid"
exit $failures
SESSION
chmod +x "$tmp/session"

# The X servers run with -noreset: without it a server whose last client leaves starts over, and
# the program the launcher starts again at once after the exit 42 met a server that took its
# connection and never answered it (two minutes, then "Failed to open display"), a failed start
# of the new version. A desktop keeps other clients connected, so it never starts over then.
# --- run 1: 0.1.9 is the same program; it updates --------------------------------------------
publish "$exe" || { echo "FAIL: could not publish"; exit 1; }
"$launcher" --make-install "$tmp/one" --from "$(dirname "$exe")" >/dev/null || { echo "FAIL: no install root"; exit 1; }
"$here/../../tools/with-xvfb.sh" "-screen 0 1600x900x24 -noreset" "$tmp/session" "$tmp/one" "$tmp/one.log" run1 updated ||
  { failures=$((failures + 1)); echo "--- run 1 log"; tail -40 "$tmp/one.log"; }
grep -q -F "Restarting into 0.1.9" "$tmp/one.log" && [ -f "$tmp/one/slots/b/vanehost" ] || fail "run 1 did not restart into slot b"

# --- run 2: 0.1.9 exits 1 at once; it is rolled back -----------------------------------------
printf '#!/bin/sh\necho "0.1.9 will not start"\nexit 1\n' >"$tmp/broken"
chmod +x "$tmp/broken"
publish "$tmp/broken" || { echo "FAIL: could not publish"; exit 1; }
"$launcher" --make-install "$tmp/two" --from "$(dirname "$exe")" >/dev/null || { echo "FAIL: no install root"; exit 1; }
"$here/../../tools/with-xvfb.sh" "-screen 0 1600x900x24 -noreset" "$tmp/session" "$tmp/two" "$tmp/two.log" run2 rolled-back ||
  { failures=$((failures + 1)); echo "--- run 2 log"; tail -40 "$tmp/two.log"; }
[ "$(grep -c -F "0.1.9 will not start" "$tmp/two.log")" -ge 1 ] || fail "run 2 never started the broken 0.1.9"

# The two runs' logs beside the screenshots, to read what the launcher and the program said.
[ -n "$shots" ] && cp "$tmp/one.log" "$tmp/two.log" "$shots/" 2>/dev/null
if [ "$failures" -ne 0 ]; then
  echo "update_e2e: $failures failures"
  exit 1
fi
echo "update_e2e: passed"
