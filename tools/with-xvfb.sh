#!/usr/bin/env bash
# with-xvfb.sh "SERVER ARGUMENTS" COMMAND...: runs COMMAND under an X server of its own. The
# server picks a free display itself (-displayfd), so runs started side by side never meet on
# one display, as two `xvfb-run -a` started together can.
set -u
args=$1
shift
dir=$(mktemp -d)
mkfifo "$dir/display"
# shellcheck disable=SC2086  # the server arguments are words
Xvfb -displayfd 3 -nolisten tcp $args 3>"$dir/display" 2>"$dir/server.log" &
server=$!
display=""
read -r -t 60 display <"$dir/display" || true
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
