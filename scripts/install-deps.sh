#!/usr/bin/env bash
# Installs what building, testing and running the demo need on Debian 12.
# Idempotent: when every package is present it only asks dpkg and returns.
set -euo pipefail

packages=(
  # build (libclang-rt-14-dev: Clang's sanitizer runtimes and libFuzzer, for the fuzz preset)
  cmake ninja-build g++ gcc clang libclang-rt-14-dev pkg-config
  libglfw3-dev libpng-dev zlib1g-dev rapidjson-dev libgl-dev
  libx11-dev libxcb1-dev libxcb-xfixes0-dev libxrandr-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # running under X: server, window manager, input, clipboard, screenshots
  xvfb openbox xdotool xclip wmctrl x11-utils imagemagick libgl1-mesa-dri
  # the Linux bundle on a minimal Debian 12 of its own (scripts/bundle-debian.sh)
  debootstrap
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
