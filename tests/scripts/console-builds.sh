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
# Configures the directory as SCRIPT does and checks that the build knows each of its PROGRAMs.
configure_as() {
  local script=$1 program
  shift
  configure_console "$WORK"
  steps+=", then by $script"
  for program in "$@"; do
    if ! ninja -C "$WORK" -t query "$program" >/dev/null 2>&1; then
      echo "FAIL: configured $steps, the directory has no program $program" >&2
      failed=1
    fi
  done
}

# One directory through every order: configured without the tests' programs, then by try-console.sh,
# run-console.sh after it and try-console.sh again.
cmake -S "$TOP" -B "$WORK" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDISPATCHER_TESTS=OFF >/dev/null
steps="with DISPATCHER_TESTS=OFF"
configure_as try-console.sh "${TRY_OUT_PROGRAMS[@]}"
configure_as run-console.sh "${CONSOLE_PROGRAMS[@]}"
configure_as try-console.sh "${TRY_OUT_PROGRAMS[@]}"

exit "$failed"
