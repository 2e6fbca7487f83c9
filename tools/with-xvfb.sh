#!/usr/bin/env bash
# with-xvfb.sh "SERVER ARGUMENTS" COMMAND...: runs COMMAND under an X server of its own. The
# server picks a free display itself (-displayfd), so runs started side by side never meet on
# one display, as two `xvfb-run -a` started together can.
set -u
args=$1
shift
dir=$(mktemp -d)
mkfifo "$dir/display"
display=""
# Two servers starting at the same moment can both pick one free display; the loser says
# "server already running" and exits, and simply starts again.
for _ in 1 2 3 4 5; do
  # shellcheck disable=SC2086  # the server arguments are words
  Xvfb -displayfd 3 -nolisten tcp $args 3>"$dir/display" 2>"$dir/server.log" &
  server=$!
  read -r -t 60 display <"$dir/display" || true
  [ -n "$display" ] && break
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  grep -q "server already running" "$dir/server.log" || break
  sleep "0.$((RANDOM % 9 + 1))"
done
if [ -z "$display" ]; then
  echo "with-xvfb: the X server did not start: $(tail -3 "$dir/server.log")" >&2
  kill "$server" 2>/dev/null
  rm -rf "$dir"
  exit 1
fi
DISPLAY=:$display "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit $status
