#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer and UndefinedBehaviorSanitizer, starts the
# test servers and runs the whole test suite in parallel, then the tests that need no server
# FAST_TEST_REPEAT more times (by default 4, or 1 on fewer than four processors, where four more rounds
# would double the time of the suite), so that a test that fails now and then shows here.
# Arguments go to ctest (for example -R links/ to run some tests only).
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ "${1:-}" = "--suite" ]; then
  # Inside the test environment.
  shift
  jobs=$(nproc)
  ctest --output-on-failure --no-tests=error -j"$jobs" "$@"
  repeat=${FAST_TEST_REPEAT:-$((jobs >= 4 ? 4 : 1))}
  if [ "$repeat" -gt 0 ]; then
    echo "The tests that need no server, $repeat more round(s):"
    ctest --output-on-failure --no-tests=ignore -j"$jobs" -L '^fast$' --repeat until-fail:"$repeat" "$@"
  fi
  exit 0
fi

BUILD=${BUILD_DIR:-$TOP/build-asan}
bash "$TOP/scripts/install-deps.sh" tests
cmake -S "$TOP" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDISPATCHER_SANITIZE=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
cd "$BUILD"
exec bash "$TOP/scripts/test-env.sh" bash "$TOP/scripts/run-tests.sh" --suite "$@"
