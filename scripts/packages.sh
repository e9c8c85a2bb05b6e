# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian packages of each purpose, and their installation without starting or enabling a service;
# sourced by install-deps.sh (and by its test).
#   CONSOLE_PACKAGES    building and running the console (run-console.sh): no server, no test tool
#   TRY_OUT_PACKAGES    and the try-out's servers and event-socket stand-in (try-console.sh)
#   TEST_PACKAGES       and everything the test suite uses (run-tests.sh, CI)
#   packages_of PURPOSE                  prints the packages of console, try-out or tests, one a line
#   missing_packages PACKAGE...          prints those not installed, one a line
#   install_without_services PACKAGE...  installs them (as root) so that no service of theirs starts
#                                        now or at boot; the machine's own services stay as they are.
#                                        Its notes live in a directory of TMPDIR (or /tmp) while it runs
CONSOLE_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qtbase5-dev qtmultimedia5-dev libqt5multimedia5-plugins libqt5svg5-dev
  # the alarm sound is decoded by GStreamer
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libmariadb-dev libssh-dev libsodium-dev libsimdjson-dev
  liblinphone-dev
  # the console's look is set in Lato
  fonts-lato
)
TRY_OUT_PACKAGES=(
  "${CONSOLE_PACKAGES[@]}"
  # the sample network's servers, started by the try-out in a namespace of its own
  mariadb-server mariadb-client openssh-server openssh-client
  iproute2 python3
  # the console's session bus of the try-out
  dbus-daemon
  # the stand-in is one of the tests' programs: configuring them needs these
  libxcb-damage0-dev libqt5x11extras5-dev
)
TEST_PACKAGES=(
  "${TRY_OUT_PACKAGES[@]}"
  git procps
  # widget tests read painted text (Cyrillic) pixel by pixel
  fonts-dejavu-core
  sip-tester pulseaudio pulseaudio-utils
  # scripts/draw-images.py renders the images from their SVG sources (app/tst_resources runs it)
  librsvg2-bin python3-pil
  xvfb xauth openbox wmctrl imagemagick
  # the try-out's test drives the console as a user would, on a desktop where the toolkit would
  # otherwise start a session bus of its own
  xdotool dbus-x11
  # the fuzzer
  clang libclang-rt-14-dev
  # the logs' rotation is tested with the administrator's own tool
  logrotate
)

packages_of() {
  case "$1" in
  console) printf '%s\n' "${CONSOLE_PACKAGES[@]}" ;;
  try-out) printf '%s\n' "${TRY_OUT_PACKAGES[@]}" ;;
  tests) printf '%s\n' "${TEST_PACKAGES[@]}" ;;
  *) return 1 ;;
  esac
}

missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# The links that start something at boot (or at a user's login): System V's run-level links and
# systemd's unit links, of the system and of every user. One a line, with the link's target.
boot_links() {
  local dir
  for dir in /etc/rc[0-6S].d /etc/systemd/system /etc/systemd/user; do
    [ -d "$dir" ] && find "$dir" -type l -printf '%p -> %l\n'
  done | LC_ALL=C sort
  return 0
}

# Debian's maintainer scripts start a package's services through invoke-rc.d or deb-systemd-invoke,
# which first ask /usr/sbin/policy-rc.d (101: not allowed); they enable its systemd units with
# deb-systemd-helper, which on a first installation enables what the systemd presets allow. For the
# installation, a policy that forbids every action and presets that enable nothing stand in their
# place; whatever the machine had there before is put back afterwards, also when the installation
# fails or is interrupted. System V's run-level links have no such policy (update-rc.d makes them):
# those that were not there before are removed. So a service that a package newly brings is neither
# started nor enabled, and one that was on the machine before is neither started, stopped nor changed.
POLICY_RC=/usr/sbin/policy-rc.d
PRESETS=(/etc/systemd/system-preset/00-installing-without-services.preset
         /etc/systemd/user-preset/00-installing-without-services.preset)

install_without_services() {
  local work
  work=$(mktemp -d --tmpdir install-without-services.XXXXXX) || return 1
  (
    trap 'put_back_service_policy "$work"; remove_new_boot_links "$work/boot-links"; rm -rf "$work"' EXIT
    trap 'exit 130' INT TERM HUP
    boot_links >"$work/boot-links" && set_aside_service_policy "$work" || exit 1
    export DEBIAN_FRONTEND=noninteractive
    apt-get -o DPkg::Lock::Timeout=300 update -qq || exit 1
    apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "$@" >"$work/apt.log" 2>&1 ||
      { cat "$work/apt.log" >&2; exit 1; }
  )
}

set_aside_service_policy() {
  local work=$1 preset
  if [ -e "$POLICY_RC" ] || [ -L "$POLICY_RC" ]; then
    mv "$POLICY_RC" "$work/policy-rc.d" || return 1
  fi
  printf '#!/bin/sh\n# Installing without starting services (install-deps.sh); removed afterwards.\nexit 101\n' \
    >"$POLICY_RC" && chmod 0755 "$POLICY_RC" || return 1
  for preset in "${PRESETS[@]}"; do
    if [ ! -d "$(dirname "$preset")" ]; then
      mkdir -p "$(dirname "$preset")" || return 1
      echo "$(dirname "$preset")" >>"$work/made-directories"
    fi
    echo 'disable *' >"$preset" || return 1
  done
}

put_back_service_policy() {
  local work=$1 preset
  rm -f "$POLICY_RC"
  if [ -e "$work/policy-rc.d" ] || [ -L "$work/policy-rc.d" ]; then
    mv "$work/policy-rc.d" "$POLICY_RC"
  fi
  rm -f "${PRESETS[@]}"
  if [ -f "$work/made-directories" ]; then
    while read -r preset; do rmdir "$preset" 2>/dev/null || true; done <"$work/made-directories"
  fi
}

# Removes the boot links that are not in the list BEFORE (boot_links), and names them.
remove_new_boot_links() {
  local link
  boot_links | LC_ALL=C comm -13 "$1" - | while IFS= read -r link; do
    link=${link% -> *}
    echo "install-deps.sh: not started at boot: $link" >&2
    rm -f "$link"
  done
}
