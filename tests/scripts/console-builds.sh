#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# run-console.sh and try-console.sh build in the same directory (scripts/console-build.sh). In
# whichever order they configure it, each finds every program it builds; run-console.sh configures a
# new directory without the tests' programs (whose packages the console alone does not install), and
# keeps them in one the try-out configured. Configuring is enough: nothing is built.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$TOP/scripts/console-build.sh"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

failed=0
# Configures a directory as SCRIPT does (with CONFIGURE) and checks that the build knows each of its
# PROGRAMs, and whether it has the tests' programs (TESTS: yes or no).
configure_as() {
  local dir=$1 script=$2 configure=$3 tests=$4 program
  shift 4
  $configure "$WORK/$dir"
  steps[$dir]+=", then by $script"
  for program in "$@"; do
    ninja -C "$WORK/$dir" -t query "$program" >/dev/null 2>&1 ||
      { echo "FAIL: $dir configured ${steps[$dir]}, has no program $program" >&2; failed=1; }
  done
  if ninja -C "$WORK/$dir" -t query tst_startup >/dev/null 2>&1; then has=yes; else has=no; fi
  [ "$has" = "$tests" ] ||
    { echo "FAIL: $dir configured ${steps[$dir]}: the tests' programs: $has, expected $tests" >&2; failed=1; }
}

declare -A steps=([first-console]="" [first-try-out]="")
# run-console.sh first, then try-console.sh, run-console.sh again and try-console.sh again.
configure_as first-console run-console.sh configure_console no "${CONSOLE_PROGRAMS[@]}"
configure_as first-console try-console.sh configure_try_out yes "${TRY_OUT_PROGRAMS[@]}"
configure_as first-console run-console.sh configure_console yes "${CONSOLE_PROGRAMS[@]}"
configure_as first-console try-console.sh configure_try_out yes "${TRY_OUT_PROGRAMS[@]}"
# try-console.sh first, then run-console.sh.
configure_as first-try-out try-console.sh configure_try_out yes "${TRY_OUT_PROGRAMS[@]}"
configure_as first-try-out run-console.sh configure_console yes "${CONSOLE_PROGRAMS[@]}"

exit "$failed"
