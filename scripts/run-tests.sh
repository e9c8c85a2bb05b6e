#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer and UndefinedBehaviorSanitizer, starts the
# test servers and runs the whole test suite.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD_DIR:-$TOP/build-asan}
bash "$TOP/scripts/install-deps.sh"
cmake -S "$TOP" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDISPATCHER_SANITIZE=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
cd "$BUILD"
exec bash "$TOP/scripts/test-env.sh" ctest --output-on-failure --no-tests=error -j"$(nproc)" "$@"
