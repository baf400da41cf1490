#!/usr/bin/env bash
# Installs the Debian packages Scrivlet needs to build, test and run; installs nothing
# when they are all there. Uses sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev libxcb1-dev qt6-wayland
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool weston libglib2.0-bin iproute2 xclip x11-utils x11-xserver-utils imagemagick poppler-utils
  dbus at-spi2-core python3 python3-gi gir1.2-atspi-2.0 python3-xlib
  fonts-dejavu-core fonts-noto-color-emoji desktop-file-utils appstream dpkg-dev
  clang libclang-rt-14-dev
  unicode-data
  btrfs-progs xfsprogs  # the base copy's clone test mounts a small image of either
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
