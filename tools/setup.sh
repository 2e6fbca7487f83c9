#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Cuevane.
# Quiet when everything is there; says what it installs.
set -euo pipefail

packages=(
  # build
  cmake ninja-build ccache pkg-config g++ clang-14 libclang-rt-14-dev glslang-tools
  # spirv-val checks every shader module the build compiles
  spirv-tools
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # interface, windows and GPU
  libimgui-dev libglfw3-dev libvulkan-dev libvulkan-volk-dev mesa-vulkan-drivers
  vulkan-validationlayers libx11-dev libxss-dev libfreetype-dev fonts-dejavu-core
  # files, media and sound
  nlohmann-json3-dev libsdl2-dev libsndfile1-dev libsamplerate0-dev libtinygltf-dev
  libzip-dev zlib1g-dev libstb-dev libpugixml-dev
  # network, MIDI, updater
  libcurl4-openssl-dev librtmidi-dev libsodium-dev
  # test and benchmark peers
  libsnappy-dev libxxhash-dev ffmpeg xvfb xauth x11-apps imagemagick xdotool
  # the certificate store the updater's HTTPS checks against
  ca-certificates
  # updater peers: keys, signatures and a test CA; Debian's python (HTTPS server, tarfile,
  # zipfile); Info-ZIP archives; curl -o as the download benchmark's peer
  openssl
  python3
  zip
  curl
  # OSC peers of the input tests: oscsend/oscdump, and liblo for Python bundles
  liblo-tools python3-liblo
  # netcat (-N, -u) as a text-strings sender in the input tests
  netcat-openbsd
  # ip (maddr, veth links) in the console sACN input tests' private network
  iproute2
  # xrdb, to give the virtual display a DPI (Xft.dpi) in the interface tests
  x11-xserver-utils
)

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
