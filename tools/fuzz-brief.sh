#!/usr/bin/env bash
# Runs every fuzz target in a build folder for a few seconds, seeded from fuzz/**/seeds/<name>/.
set -euo pipefail
build=$1
seconds=${2:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for exe in $(find "$build" -maxdepth 3 -type f -name 'fuzz_*' -perm -u+x | sort); do
  name=$(basename "$exe"); name=${name#fuzz_}
  work=$(mktemp -d)
  seeds=$(find "$root/fuzz" -type d -path "*/seeds/$name" | head -n 1)
  if [ -n "$seeds" ]; then cp -r "$seeds"/. "$work"/; fi
  if "$exe" -max_total_time="$seconds" -print_final_stats=0 "$work" >"$work.log" 2>&1; then
    echo "fuzz $name: ok (${seconds} s)"
  else
    echo "fuzz $name: FAILED"; tail -n 60 "$work.log"; status=1
  fi
  rm -rf "$work" "$work.log"
done
exit $status
