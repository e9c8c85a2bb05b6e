#!/usr/bin/env bash
# Installs what is needed, builds the console and starts it.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$TOP/scripts/console-build.sh"
BUILD=${BUILD_DIR:-$TOP/build}
bash "$TOP/scripts/install-deps.sh"
build_console "$BUILD" "${CONSOLE_PROGRAMS[@]}"
exec "$BUILD/VelmarDispatcher" "$@"
