#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Try the console on this machine, as root, on your display: installs what is needed, builds the
# console and starts it signed in to a small sample network. MariaDB with the database "dispatcher"
# and the event-socket stand-in serving the sample network run in a private network namespace (its
# own 127.0.0.1: nothing on the machine is touched); the console signs in to them automatically.
# Everything stops when the console exits.
#   bash scripts/try-console.sh [--no-install] [--no-build] [--build-dir DIR]
# Against a real server, start the console with scripts/run-console.sh instead.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TOP=$(cd "$HERE/.." && pwd)
source "$HERE/servers.sh"

# Test values of this script, never the product's.
TRY_USER=100
TRY_PASSWORD=Try-100-pw
TRY_ESL_PASSWORD=ClueCon-try

if [ "${1:-}" != "--inside" ]; then
  install=1
  build=1
  BUILD=$TOP/build
  while [ $# -gt 0 ]; do
    case "$1" in
      --no-install) install=0 ;;
      --no-build) build=0 ;;
      --build-dir) BUILD=$(realpath -m "$2"); shift ;;
      -h|--help) sed -n '3,9p' "${BASH_SOURCE[0]}" | cut -c3-; exit 0 ;;
      *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
    shift
  done
  # The console runs in the namespace, where only a display reached through a file socket
  # (":0", "unix:0") is in reach; a TCP display (such as "localhost:10.0" of ssh -X) is not.
  case "${DISPLAY:-}" in
    :*|unix:*) ;;
    "") echo "No display: run this from a desktop session (DISPLAY is not set)." >&2; exit 1 ;;
    *) echo "The display $DISPLAY is reached over TCP, which the console's private network" \
            "namespace cannot reach; run this on the machine's own desktop." >&2; exit 1 ;;
  esac
  if [ "$install" = 1 ]; then
    bash "$HERE/install-deps.sh"
  fi
  if [ "$build" = 1 ]; then
    cmake -S "$TOP" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$BUILD" -j"$(nproc)" --target VelmarDispatcher freeswitch_standin
  fi
  for program in "$BUILD/VelmarDispatcher" "$BUILD/tests/freeswitch_standin"; do
    [ -x "$program" ] || { echo "$program is missing: build first (leave out --no-build)" >&2; exit 1; }
  done
  rerun_in_private_namespace velmar-try "$HERE/try-console.sh" "$BUILD"
fi
BUILD=$2

RUN=$(mktemp -d /tmp/velmar-try.XXXXXX)
chmod 0755 "$RUN"
cleanup() {
  set +e
  stop_servers "$RUN"
  rm -rf "$RUN"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_mariadb "$RUN"
create_dispatcher_database "$RUN" "$TRY_ESL_PASSWORD" "$TRY_USER" "$TRY_PASSWORD"

mkdir -p "$RUN/config" "$RUN/console"
"$BUILD/tests/freeswitch_standin" --port 8021 --password "$TRY_ESL_PASSWORD" --sample-network \
  --domain 127.0.0.1 --console-config "$RUN/config/VelmarDispatcher.xml" \
  --dispatcher-password "$TRY_PASSWORD" </dev/null >"$RUN/network.log" 2>&1 &
server_pids+=($!)
for _ in $(seq 1 600); do
  grep -q '^listening' "$RUN/network.log" 2>/dev/null && break
  kill -0 "${server_pids[-1]}" 2>/dev/null || break
  sleep 0.1
done
grep -q '^listening' "$RUN/network.log" || { echo "The sample network did not start:" >&2; cat "$RUN/network.log" >&2; exit 1; }

cat <<TEXT
The console signs in by itself to a sample network of 32 subscribers in 7 groups (some of them not
registered; the console watches 305, who is not) and two conferences. Calls are answered, ring for
long (203, 304, 504), ring unanswered (204, 404, 702) or find the line busy (207, 306, 602).
To sign in by hand, press Alt+Q in the console and sign in as ${TRY_USER}@127.0.0.1 with the password
${TRY_PASSWORD}. Closing the console stops everything.
Console logs: $RUN/console/logs
TEXT

set +e
(cd "$RUN/console" && XDG_CONFIG_HOME=$RUN/config "$BUILD/VelmarDispatcher" >"$RUN/console/output.txt" 2>&1)
status=$?
set -e
if [ "$status" != 0 ]; then
  echo "The console's last words:"
  tail -n 20 "$RUN/console/output.txt"
fi
echo "The console has exited ($status): stopping the sample network and the database."
exit $status
