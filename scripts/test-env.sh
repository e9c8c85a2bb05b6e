#!/usr/bin/env bash
# Runs a command beside the test servers: a private network namespace (its own 127.0.0.1, so the
# fixed ports 3306 and 22 are free, and its own /etc), MariaDB with the database "dispatcher", OpenSSH
# with the user "freeswitch" of that /etc, and a PulseAudio daemon with named null devices. Everything
# is torn down afterwards; the machine's accounts, /etc, /var and root's home are never changed.
#   scripts/test-env.sh <command> [args...]
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Test credentials: a dispatcher account (database user = SIP user) and the event-socket password,
# which is also the SSH password of "freeswitch".
export TEST_SIP_USER=${TEST_SIP_USER:-1001}
export TEST_SIP_PASSWORD=${TEST_SIP_PASSWORD:-Disp-1001-pw}
export TEST_ESL_PASSWORD=${TEST_ESL_PASSWORD:-ClueCon-test}
export TZ=UTC
source "$HERE/sanitizer-env.sh"

source "$HERE/servers.sh"

if [ "${1:-}" != "--inside" ]; then
  rerun_in_private_namespace dispatcher-test "$HERE/test-env.sh" "$@"
fi
shift

RUN=$(mktemp -d /tmp/dispatcher-test.XXXXXX)
chmod 0755 "$RUN"
export TEST_RUN_DIR=$RUN
cleanup() {
  set +e
  stop_servers "$RUN"
  # The SSH tests may have restarted sshd as a daemon of its own.
  [ -s "$RUN/sshd.pid" ] && kill "$(cat "$RUN/sshd.pid")" >/dev/null 2>&1
  leave_own_etc
  rm -rf "$RUN"
}
trap cleanup EXIT

# This namespace has its own mounts: its own /etc, with the account "freeswitch" of the SSH server
# (whose password is the event-socket password), and root's home in RUN, so that the tests' known hosts
# never reach the machine's.
own_etc "$RUN" "$TEST_ESL_PASSWORD"
# Programs that find the home through HOME rather than /etc/passwd (GLib's: GStreamer keeps its
# registry under ~/.cache as the tests decode the alarm) are given that home too, with no XDG
# directory of the caller's.
export HOME=$RUN/root
unset XDG_CACHE_HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME
# The X servers of the tests compile their keymaps into a directory of the environment's own.
if [ -d /var/lib/xkb ]; then mount -t tmpfs -o mode=0755 tmpfs /var/lib/xkb; fi

# --- MariaDB ---
start_mariadb "$RUN"
create_dispatcher_database "$RUN" "$TEST_ESL_PASSWORD" "$TEST_SIP_USER" "$TEST_SIP_PASSWORD"
export TEST_DB_HOST=127.0.0.1
# Fixtures create and fill tables as root over the unix socket.
export TEST_DB_SOCKET=$RUN/mysqld.sock

# --- OpenSSH ---
mkdir -p -m 0755 /run/sshd
start_sshd "$RUN" freeswitch
export TEST_SSH_HOME=$RUN/home/freeswitch

# --- PulseAudio with named null devices (the SIP agent's sound) ---
mkdir -p "$RUN/rt" "$RUN/pahome"
cat >"$RUN/default.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=spk_a sink_properties=device.description=Speaker_A
load-module module-null-sink sink_name=spk_b sink_properties=device.description=Speaker_B
load-module module-sine-source source_name=mic_sine rate=48000 frequency=440
set-default-sink spk_a
set-default-source mic_sine
PA
XDG_RUNTIME_DIR=$RUN/rt HOME=$RUN/pahome $SERVER_NICE pulseaudio -n -F "$RUN/default.pa" --daemonize=no \
  --exit-idle-time=-1 --use-pid-file=no --system=false --log-target=file:"$RUN/pa.log" &
server_pids+=($!)
wait_for PulseAudio test -S "$RUN/rt/pulse/native"
# Only the programs that play SIP audio use the sound server (TestEnv::useSoundServer). Everyone else
# sees no sound server at all: Qt 5.15's PulseAudio plug-in can abort its process at exit (its
# teardown disconnects without the main loop's lock), which would fail a test that did nothing wrong;
# Qt Multimedia plays on the ALSA null device below instead.
export TEST_PULSE_SERVER=unix:$RUN/rt/pulse/native
export PULSE_SERVER=unix:$RUN/no-sound-server

# Qt Multimedia (the alarm sound) plays into an ALSA null device.
export ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$HERE/../tests/alsa-null.conf

# Tests that need a server fail (rather than skip) when it is missing here.
export TEST_REQUIRE_SERVICES=1

set +e
"$@"
