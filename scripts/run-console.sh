#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the packages the console needs (no server, no test tool; root only for that, through
# sudo), builds the console and starts it as the user who runs this. Arguments go to the console.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$TOP/scripts/console-build.sh"
BUILD=${BUILD_DIR:-$TOP/build}
bash "$TOP/scripts/install-deps.sh" console
if [ -d "$BUILD" ] && [ -n "$(find "$BUILD" ! -user "$(id -u)" -print -quit)" ]; then
  echo "$BUILD holds files of another user (try-console.sh runs as root): remove it as root, or set" \
       "BUILD_DIR to a directory of your own." >&2
  exit 1
fi
configure_console "$BUILD"
build_programs "$BUILD" "${CONSOLE_PROGRAMS[@]}"
exec "$BUILD/VelmarDispatcher" "$@"
