#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test the console.
set -euo pipefail
PKGS=(
  g++ cmake ninja-build pkg-config git
  qtbase5-dev qtmultimedia5-dev libqt5multimedia5-plugins libqt5svg5-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # widget tests read painted text (Cyrillic) pixel by pixel
  fonts-dejavu-core
  libmariadb-dev libssh-dev libsodium-dev libsimdjson-dev
  liblinphone-dev
  mariadb-server mariadb-client openssh-server openssh-client
  sip-tester pulseaudio pulseaudio-utils
  iproute2 procps passwd python3
  # scripts/draw-images.py renders the images from their SVG sources (app/tst_resources runs it)
  librsvg2-bin python3-pil
  fonts-lato
  xvfb xauth openbox wmctrl imagemagick
  # conference_bench's screen mode watches what the X server draws (XDamage) and marks the window's
  # drawing on the window's own X connection
  libxcb-damage0-dev libqt5x11extras5-dev
  # the try-out gives the console a session bus of its own; its test drives the console as a user
  # would, on a desktop where the toolkit would otherwise start a session bus of its own
  dbus-daemon xdotool dbus-x11
  clang libclang-rt-14-dev
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
