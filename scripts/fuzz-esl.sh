#!/usr/bin/env bash
# Builds the event-socket reader's libFuzzer target with clang in its own build tree and fuzzes it for
# a bounded time, starting from the committed seed corpus. Fails on any crash, leak, timeout or
# sanitizer report.
#   scripts/fuzz-esl.sh [build-dir] [seconds]
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$TOP/build-fuzz-esl}
SECONDS_TO_RUN=${2:-60}

cmake -S "$TOP/tests/fuzz" -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$BUILD" -j4

# Fuzz into a scratch copy so the committed seeds stay as they are.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/corpus"
cp "$TOP"/tests/fuzz/corpus/* "$WORK/corpus/"

source "$TOP/scripts/sanitizer-env.sh"
cd "$WORK"
# A failing run must reach the reproducer listing below instead of ending the script here (set -e).
status=0
"$BUILD/fuzz_esl" -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$WORK/" "$WORK/corpus" 2>&1 | tail -n 60 || status=$?
if [ "$status" -ne 0 ]; then
  for f in "$WORK"/crash-* "$WORK"/leak-* "$WORK"/timeout-* "$WORK"/oom-*; do
    [ -e "$f" ] && { echo "reproducer $f:"; base64 "$f"; }
  done
  exit "$status"
fi
