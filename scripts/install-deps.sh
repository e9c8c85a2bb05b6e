#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the missing Debian packages of one purpose, and starts nothing:
#   bash scripts/install-deps.sh console    building and running the console (run-console.sh)
#   bash scripts/install-deps.sh try-out    and the try-out's servers and stand-in (try-console.sh)
#   bash scripts/install-deps.sh tests      and everything the test suite uses (run-tests.sh, CI)
# No service of a package it brings is started, now or at boot (scripts/packages.sh). Only the
# installation needs root: when something is missing, it asks sudo, or says what to run as root.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$HERE/packages.sh"

purpose=${1:-}
if ! packages_of "$purpose" >/dev/null 2>&1; then
  echo "usage: bash scripts/install-deps.sh console|try-out|tests" >&2
  exit 2
fi
mapfile -t wanted < <(packages_of "$purpose")
mapfile -t missing < <(missing_packages "${wanted[@]}")
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ]; then
  command=$(printf '%q ' bash "$HERE/install-deps.sh" "$purpose")
  if command -v sudo >/dev/null; then
    echo "Installing as root (sudo): ${missing[*]}" >&2
    exec sudo bash "$HERE/install-deps.sh" "$purpose"
  fi
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "Install them as root (there is no sudo here), then start this again: ${command% }" >&2
  exit 1
fi
install_without_services "${missing[@]}"
