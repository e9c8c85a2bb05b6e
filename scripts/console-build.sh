# SPDX-License-Identifier: GPL-3.0-or-later
# The console's build directory as run-console.sh and try-console.sh use it; sourced by both. Each
# builds only the programs it starts, in whichever order they run. The console alone needs only the
# console's packages: run-console.sh leaves the tests' programs out of a new directory, and keeps a
# directory as the try-out configured it (with the tests' programs, among them the event-socket
# stand-in that serves the try-out's sample network, whose packages the try-out installed).
#   configure_console BUILD              configures BUILD for run-console.sh (RelWithDebInfo)
#   configure_try_out BUILD              configures BUILD for try-console.sh, with the tests' programs
#   build_programs BUILD PROGRAM...      builds those programs
#   CONSOLE_PROGRAMS, TRY_OUT_PROGRAMS   the programs of run-console.sh and of try-console.sh

CONSOLE_PROGRAMS=(VelmarDispatcher)
TRY_OUT_PROGRAMS=(VelmarDispatcher freeswitch_standin)
CONSOLE_SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

configure_console() {
  local tests=()
  [ -f "$1/CMakeCache.txt" ] || tests=(-DDISPATCHER_TESTS=OFF)
  cmake -S "$CONSOLE_SOURCE" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tests[@]}" >/dev/null
}

configure_try_out() {
  cmake -S "$CONSOLE_SOURCE" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDISPATCHER_TESTS=ON >/dev/null
}

build_programs() {
  local build=$1
  shift
  cmake --build "$build" -j"$(nproc)" --target "$@"
}
