# SPDX-License-Identifier: GPL-3.0-or-later
# The console's build directory as run-console.sh and try-console.sh use it; sourced by both. They
# configure it alike, with the tests' programs (among them the event-socket stand-in that serves the
# try-out's sample network), and each builds only the programs it starts: either script finds its
# programs in a directory the other one configured before, or one configured with DISPATCHER_TESTS=OFF.
#   configure_console BUILD              configures BUILD (RelWithDebInfo)
#   build_console BUILD PROGRAM...       configures BUILD and builds those programs
#   CONSOLE_PROGRAMS, TRY_OUT_PROGRAMS   the programs of run-console.sh and of try-console.sh

CONSOLE_PROGRAMS=(VelmarDispatcher)
TRY_OUT_PROGRAMS=(VelmarDispatcher freeswitch_standin)

configure_console() {
  local top
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  cmake -S "$top" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDISPATCHER_TESTS=ON >/dev/null
}

build_console() {
  local build=$1
  shift
  configure_console "$build"
  cmake --build "$build" -j"$(nproc)" --target "$@"
}
