#!/usr/bin/env bash
# Starts the program. For now it shows its command line.
set -euo pipefail
exe=$1; shift
exec "$exe" --help "$@"
