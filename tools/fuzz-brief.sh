#!/usr/bin/env bash
# Runs every fuzz target in a build folder for a few seconds, seeded from fuzz/**/seeds/<name>/,
# as many at once as there are cores. Results are told in name order once all have ended.
set -euo pipefail
build=$1
seconds=${2:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

run_one() {
  local exe=$1 name work seeds
  name=$(basename "$exe"); name=${name#fuzz_}
  work=$(mktemp -d)
  seeds=$(find "$root/fuzz" -type d -path "*/seeds/$name" | head -n 1)
  if [ -n "$seeds" ]; then cp -r "$seeds"/. "$work"/; fi
  if "$exe" -max_total_time="$seconds" -print_final_stats=0 "$work" >"$work.log" 2>&1; then
    echo "fuzz $name: ok (${seconds} s)" >"$results/$name.ok"
  else
    { echo "fuzz $name: FAILED"; tail -n 60 "$work.log"; } >"$results/$name.failed"
  fi
  rm -rf "$work" "$work.log"
}

count=0
# Each target is a link fuzz_<name> to the one program that holds them all.
for exe in $(find "$build/fuzz" -maxdepth 1 -type l -name 'fuzz_*' | sort); do
  while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n || true; done
  run_one "$exe" &
  count=$((count + 1))
done
wait

status=0
for f in $(ls "$results" | sort); do
  cat "$results/$f"
  case $f in *.failed) status=1 ;; esac
done
if ((count == 0)); then echo "fuzz: no fuzz targets in $build"; status=1; fi
if (($(ls "$results" | wc -l) != count)); then echo "fuzz: a run ended without a result"; status=1; fi
exit $status
