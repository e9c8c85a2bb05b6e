#!/usr/bin/env bash
# Installs what is needed, builds the console and starts it.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD_DIR:-$TOP/build}
bash "$TOP/scripts/install-deps.sh"
cmake -S "$TOP" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDISPATCHER_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
exec "$BUILD/VelmarDispatcher" "$@"
