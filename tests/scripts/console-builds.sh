#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# run-console.sh and try-console.sh build in the same directory (scripts/console-build.sh). Whichever
# of them configures it first, and in a directory configured without the tests' programs
# (DISPATCHER_TESTS=OFF, as run-console.sh once did), each finds every program it builds. Configuring
# is enough: nothing is built.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$TOP/scripts/console-build.sh"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

failed=0
# Configures BUILD as a script does and checks that the build knows each of its programs.
configure_as() {
  local build=$1 script=$2 program
  shift 2
  configure_console "$build"
  for program in "$@"; do
    if ! ninja -C "$build" -t query "$program" >/dev/null 2>&1; then
      echo "FAIL ($case): after $script configured the directory, it has no program $program" >&2
      failed=1
    fi
  done
}

case="run-console.sh, then try-console.sh"
configure_as "$WORK/a" run-console.sh "${CONSOLE_PROGRAMS[@]}"
configure_as "$WORK/a" try-console.sh "${TRY_OUT_PROGRAMS[@]}"

case="configured without the tests' programs, then try-console.sh, then run-console.sh"
cmake -S "$TOP" -B "$WORK/b" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDISPATCHER_TESTS=OFF >/dev/null
configure_as "$WORK/b" try-console.sh "${TRY_OUT_PROGRAMS[@]}"
configure_as "$WORK/b" run-console.sh "${CONSOLE_PROGRAMS[@]}"

exit "$failed"
