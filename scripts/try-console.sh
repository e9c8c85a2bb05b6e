#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Try the console on this machine, as root, on your display: installs what is needed, builds the
# console and starts it signed in to a small sample network. MariaDB with the database "dispatcher"
# (with the network's records), OpenSSH with the server's subscriber files and the
# event-socket stand-in serving the sample network run in a private network namespace (its own
# 127.0.0.1 and its own /etc: nothing on the machine is touched); the console signs in to them
# automatically. Everything stops when the console exits, and everything is removed.
#   bash scripts/try-console.sh [--no-install] [--no-build] [--build-dir DIR]
# Against a real server, start the console with scripts/run-console.sh instead.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TOP=$(cd "$HERE/.." && pwd)
source "$HERE/servers.sh"
source "$HERE/console-build.sh"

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
      -h|--help) sed -n '3,10p' "${BASH_SOURCE[0]}" | cut -c3-; exit 0 ;;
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
    bash "$HERE/install-deps.sh" try-out
  fi
  if [ "$build" = 1 ]; then
    configure_try_out "$BUILD"
    build_programs "$BUILD" "${TRY_OUT_PROGRAMS[@]}"
  fi
  for program in "$BUILD/VelmarDispatcher" "$BUILD/tests/freeswitch_standin"; do
    [ -x "$program" ] || { echo "$program is missing: build first (leave out --no-build)" >&2; exit 1; }
  done
  for program in mariadbd /usr/sbin/sshd dbus-daemon python3 perl; do
    command -v "$program" >/dev/null ||
      { echo "$program is missing: install what is needed (leave out --no-install)" >&2; exit 1; }
  done
  rerun_in_private_namespace velmar-try "$HERE/try-console.sh" "$BUILD"
fi
BUILD=$2

RUN=$(mktemp -d /tmp/velmar-try.XXXXXX)
chmod 0755 "$RUN"
made_sshd_dir=0
cleanup() {
  set +e
  stop_servers "$RUN"
  stop_leftovers
  [ "$made_sshd_dir" = 1 ] && rmdir /run/sshd
  leave_own_etc
  rm -rf "$RUN"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Whatever of the try-out still runs in its namespace once its servers have stopped (nothing, unless
# something was started behind its back) is stopped too, and named.
stop_leftovers() {
  local own p left=()
  own=$(readlink /proc/$$/ns/net)
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    [ "$p" != $$ ] && [ "$(readlink "/proc/$p/ns/net" 2>/dev/null)" = "$own" ] && left+=("$p")
  done
  for p in "${left[@]}"; do
    [ -r "/proc/$p/cmdline" ] || continue
    echo "Stopping what was left running: $(tr '\0' ' ' <"/proc/$p/cmdline")"
    kill "$p" 2>/dev/null
  done
  for p in "${left[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null
  done
}

# The try-out's own /etc, seen in its namespace only: the server's account "freeswitch" for the SSH
# server, root's home (where libssh keeps the known hosts) in the temporary directory, and the
# server's directory folder at the console's default subscriber file names.
own_etc "$RUN" "$TRY_ESL_PASSWORD"
rm -rf "$RUN/etc/freeswitch"
mkdir -p "$RUN/etc/freeswitch/directory/default"
chown freeswitch: "$RUN/etc/freeswitch/directory/default"

start_mariadb "$RUN"
create_dispatcher_database "$RUN" "$TRY_ESL_PASSWORD" "$TRY_USER" "$TRY_PASSWORD"

if [ ! -d /run/sshd ]; then
  mkdir -m 0755 /run/sshd
  made_sshd_dir=1
fi
start_sshd "$RUN" freeswitch

# The sample's recordings, made as the console's own sounds are.
"$BUILD/tests/freeswitch_standin" --sample-recordings | python3 "$HERE/sample-recordings.py" "$RUN/recordings"

mkdir -p "$RUN/config" "$RUN/console"
cp "$TOP/tests/support/sample-phonebook.txt" "$RUN/console/phonebook.txt"
"$BUILD/tests/freeswitch_standin" --port 8021 --password "$TRY_ESL_PASSWORD" --sample-network \
  --domain 127.0.0.1 --console-config "$RUN/config/VelmarDispatcher.xml" \
  --dispatcher-password "$TRY_PASSWORD" --directory-folder /etc/freeswitch/directory/default \
  --recordings "$RUN/recordings" --database-socket "$RUN/mysqld.sock" </dev/null >"$RUN/network.log" 2>&1 &
server_pids+=($!)
for _ in $(seq 1 600); do
  grep -q '^listening' "$RUN/network.log" 2>/dev/null && break
  kill -0 "${server_pids[-1]}" 2>/dev/null || break
  sleep 0.1
done
grep -q '^listening' "$RUN/network.log" || { echo "The sample network did not start:" >&2; cat "$RUN/network.log" >&2; exit 1; }
# The SSH server writes the subscriber files the console saves as the server's account.
chown -R freeswitch: /etc/freeswitch/directory/default

cat <<TEXT
The console signs in by itself to the sample network. What it holds and what each page shows:
$TOP/docs/dispatcher-guide.md, "The try-out's sample network".
To sign in by hand, press Alt+Q in the console and sign in as ${TRY_USER}@127.0.0.1 with the password
${TRY_PASSWORD}. Closing the console stops everything.
Console logs: $RUN/console/logs
TEXT

# The console's own session bus, stopped with the servers: without one the toolkit starts one that
# outlives the console. It listens in the temporary directory and starts no services.
cat >"$RUN/session-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$RUN</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$RUN/session-bus.conf" --nofork --print-address=3 3>"$RUN/session-bus.address" \
  2>"$RUN/session-bus.log" &
server_pids+=($!)
wait_for "The session bus" test -s "$RUN/session-bus.address"
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$RUN/session-bus.address")
export DBUS_SESSION_BUS_ADDRESS

# The console's runtime directory (where it keeps its sound server client settings) is in the
# temporary directory too; the sound server it would have found through the old one stays in reach.
if [ -z "${PULSE_SERVER:-}" ] && [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/pulse/native" ]; then
  export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
fi
mkdir -m 700 "$RUN/runtime"
export XDG_RUNTIME_DIR=$RUN/runtime

# The phone book is UTF-8 text, which the console reads in the locale's encoding.
[ "$(locale charmap 2>/dev/null)" = UTF-8 ] || export LANG=C.UTF-8 LC_ALL=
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
