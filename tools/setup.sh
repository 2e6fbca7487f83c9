#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Cuevane.
# Quiet when everything is there; says what it installs.
set -euo pipefail

# The Debian packages, with what each is for, are listed in tools/packages.txt.
here_tools=$(cd "$(dirname "$0")" && pwd)
packages=($(sed 's/#.*//' "$here_tools/packages.txt"))

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# npm brings the interface fonts below; Debian's when the machine has none of its own.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=()
  if [ "$(id -u)" != 0 ]; then sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Interface fonts come from npm; the program falls back to DejaVu without them.
here=$(cd "$(dirname "$0")/.." && pwd)
fonts="$here/assets/fonts/node_modules/@fontsource"
if command -v npm >/dev/null 2>&1 && { [ ! -d "$fonts/figtree" ] || [ ! -d "$fonts/barlow-semi-condensed" ]; }; then
  echo "setup: installing the fonts @fontsource/figtree and @fontsource/barlow-semi-condensed"
  mkdir -p "$here/assets/fonts"
  npm install --silent --no-audit --no-fund --no-save --prefix "$here/assets/fonts" \
    @fontsource/figtree @fontsource/barlow-semi-condensed >/dev/null 2>&1 \
    || echo "setup: the npm fonts could not be installed; the interface uses DejaVu Sans"
fi
exit 0
