#!/usr/bin/env bash
# stand-in-zenity.sh BIN_DIR ANSWER_FILE: writes BIN_DIR/zenity, a stand-in for the file and folder
# pickers of the by-hand Xvfb runs: it prints what ANSWER_FILE holds, or cancels (exit 1) when
# the file is empty or missing. Put BIN_DIR first on PATH.
set -euo pipefail
mkdir -p "$1"
cat >"$1/zenity" <<PICKER
#!/bin/sh
answer=\$(cat "$2" 2>/dev/null)
[ -n "\$answer" ] || exit 1
echo "\$answer"
PICKER
chmod +x "$1/zenity"
