#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The test environment (scripts/test-env.sh) leaves the machine as it found it. It runs twice: on a
# machine whose own account "freeswitch" has another home and another password, and on a machine
# without that account. Inside, "freeswitch" is the environment's account: its home in the
# environment's temporary directory, the event-socket password, and the environment's SSH server lets
# it in there (and refuses another password). An X server runs there too, as the tests start them,
# and root's SSH client records the server's key among root's known hosts, as libssh does in the
# tests: both look for root's home in /etc/passwd, which must be the environment's own. A program that
# takes the home from HOME instead writes there too, as GStreamer does in the tests.
# Afterwards /etc/passwd, /etc/shadow and /etc/group are the same byte for byte (and the
# rest of /etc too), nothing was written under /var nor under root's home /root, and nothing is left
# behind: no namespace, no process left running, no mount, no temporary directory. A namespace left
# by an environment that was killed outright is deleted by the next one.
# The machine is this one as seen from namespaces of the check's own: mounts (a copy of /etc over
# /etc, in which the account is made or removed, and /var and /root through overlays that keep what
# is written there in the check's directory) and processes. The real machine stays as it is.
#   bash tests/scripts/machine-as-found.sh      as root; exits 77 (skipped) where it cannot run
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
SELF=$TOP/tests/scripts/machine-as-found.sh
source "$TOP/tests/scripts/namespaces.sh"

case "${1:-}" in
--in-environment)
  # Inside the environment: the account is the environment's own. Notes where the environment runs.
  report=$2
  echo "$TEST_RUN_DIR" >"$report"
  fail() { echo "inside the environment: $*" >&2; exit 1; }
  IFS=: read -r _ _ _ _ _ home _ < <(getent passwd freeswitch) || fail "no account freeswitch"
  [ "$home" = "$TEST_SSH_HOME" ] || fail "freeswitch's home is $home, the environment's is $TEST_SSH_HOME"
  case "$home" in "$TEST_RUN_DIR"/*) ;; *) fail "freeswitch's home $home is outside $TEST_RUN_DIR" ;; esac
  [ "$(stat -c %U "$home")" = freeswitch ] || fail "$home does not belong to freeswitch"
  hash=$(getent shadow freeswitch | cut -d: -f2)
  perl -e 'exit(crypt($ARGV[0], $ARGV[1]) eq $ARGV[1] ? 0 : 1)' "$TEST_ESL_PASSWORD" "$hash" ||
    fail "freeswitch's password is not the event-socket password"
  # The SSH server lets the account in with that password, into its home, and refuses another one
  # (which it records as a refused login).
  ssh_as_freeswitch() {
    printf '#!/bin/sh\necho "%s"\n' "$1" >"$TEST_RUN_DIR/askpass"
    chmod 0700 "$TEST_RUN_DIR/askpass"
    SSH_ASKPASS="$TEST_RUN_DIR/askpass" SSH_ASKPASS_REQUIRE=force ssh -F /dev/null \
      -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o GlobalKnownHostsFile=/dev/null \
      -o PreferredAuthentications=password -o NumberOfPasswordPrompts=1 -o ConnectTimeout=30 \
      -o LogLevel=ERROR freeswitch@127.0.0.1 pwd </dev/null 2>/dev/null
  }
  seen=$(ssh_as_freeswitch "$TEST_ESL_PASSWORD") || fail "the SSH server did not let freeswitch in"
  [ "$seen" = "$home" ] || fail "an SSH session of freeswitch starts in $seen, not in $home"
  ! ssh_as_freeswitch "the machine's own password" >/dev/null ||
    fail "the SSH server let freeswitch in with another password"
  # An X server, as the tests start them (it compiles its keymap under /var on a machine).
  xvfb-run -a -s "-nolisten tcp" true || fail "no X server started"
  # root's SSH client takes the server's key as new and records it, before a login it is refused.
  # Where it lands is for the comparison of /root outside; here only that it was recorded.
  IFS=: read -r _ _ _ _ _ roothome _ < <(getent passwd root) || fail "no account root"
  ssh -F /dev/null -o StrictHostKeyChecking=accept-new -o BatchMode=yes \
    -o PreferredAuthentications=none -o ConnectTimeout=30 -o LogLevel=ERROR root@127.0.0.1 true \
    </dev/null >/dev/null 2>&1 || true
  ssh-keygen -F 127.0.0.1 -f "$roothome/.ssh/known_hosts" >/dev/null 2>&1 ||
    fail "root's SSH client recorded no known host in $roothome/.ssh/known_hosts"
  # Programs that find the home through HOME (GLib's: GStreamer keeps its registry under ~/.cache as
  # the tests decode the alarm) write in root's home as well: xauth stands for them, with a cookie in
  # ~/.Xauthority.
  env -u XAUTHORITY xauth -q add :99 . 00112233445566778899aabbccddeeff ||
    fail "xauth recorded no cookie in $HOME"
  exit 0
  ;;
--inside) ;;
*)
  needs_root "The check" unshare ip
  CHECK=$(mktemp -d /tmp/machine-check.XXXXXX)
  trap 'rmdir "$CHECK"' EXIT
  unshare --mount --propagation private --pid --fork --mount-proc bash "$SELF" --inside "$CHECK"
  exit
  ;;
esac

# In the check's own mount namespace, where the machine's /etc, /var and /root are set aside, and its
# own process namespace, where whatever the environment left running shows (and ends with the check).
# What the check keeps is in a file system that ends with the namespace.
CHECK=$2
mount -t tmpfs -o mode=0700 tmpfs "$CHECK"
# Network namespace names of its own: those of environments beside the check come and go (and
# their files unmount themselves here when they are deleted).
umount -R -l /run/netns 2>/dev/null || true
mkdir -p /run/netns
mount -t tmpfs -o mode=0755 tmpfs /run/netns
cp -a /etc "$CHECK/etc"
mount --bind "$CHECK/etc" /etc
overlay_over /var "$CHECK"
overlay_over /root "$CHECK"

failed=0
# What the environment must leave as it is: the whole of /etc (the three account files compared byte
# for byte), what was written under /var and under /root, the mounts (but /run/netns itself, which
# `ip netns add` makes shared) and the network namespaces.
machine_state() {
  local to=$1
  mkdir -p "$to"
  cp -a /etc "$to/etc"
  (cd "$CHECK/var-changes" && find . -printf '%p %y %s %m %T@\n' | sort) >"$to/var"
  (cd "$CHECK/root-changes" && find . -printf '%p %y %s %m %T@\n' | sort) >"$to/root"
  awk '$5 != "/run/netns"' /proc/self/mountinfo >"$to/mounts"
  ip netns list >"$to/namespaces"
}
compare() {
  local what=$1 before=$2 after=$3
  if ! diff -r --no-dereference "$before" "$after" >"$CHECK/diff" 2>&1; then
    echo "FAIL ($machine): $what changed:" >&2
    head -n 40 "$CHECK/diff" >&2
    failed=1
  fi
}

run_environment() {
  local machine=$1 before=$CHECK/before-$1 after=$CHECK/after-$1 report=$CHECK/report-$1 run net
  machine_state "$before"
  if ! bash "$TOP/scripts/test-env.sh" bash "$SELF" --in-environment "$report" >"$CHECK/output" 2>&1; then
    echo "FAIL ($machine): the environment failed:" >&2
    tail -n 40 "$CHECK/output" >&2
    failed=1
  fi
  machine_state "$after"
  for file in passwd shadow group; do
    cmp "$before/etc/$file" "/etc/$file" || { echo "FAIL ($machine): /etc/$file changed" >&2; failed=1; }
  done
  compare /etc "$before/etc" "$after/etc"
  for what in var root mounts namespaces; do
    compare "$what" "$before/$what" "$after/$what"
  done
  if [ ! -s "$report" ]; then
    echo "FAIL ($machine): the command in the environment did not run" >&2
    failed=1
    return
  fi
  run=$(cat "$report")
  [ ! -e "$run" ] || { echo "FAIL ($machine): $run is left behind" >&2; failed=1; }
  for p in /proc/[0-9]*; do
    if [ "${p#/proc/}" != $$ ] && [ -e "$p" ] && [ "$(cut -d' ' -f3 "$p/stat" 2>/dev/null)" != Z ]; then
      echo "FAIL ($machine): left running: $(tr '\0' ' ' <"$p/cmdline")" >&2
      failed=1
    fi
  done
  [ "$failed" = 1 ] || echo "$machine: as found"
}

# The account files of the check's machine, without any account "freeswitch".
remove_account() {
  sed -i '/^freeswitch:/d' /etc/passwd /etc/shadow /etc/group /etc/gshadow
}

# A machine whose own account "freeswitch" has another home and another password (a system account,
# as where FreeSWITCH is installed).
remove_account
useradd --system -M -d /var/lib/freeswitch -s /bin/false freeswitch
echo "freeswitch:the machine's own password" | chpasswd
if [ "$(getent passwd freeswitch | cut -d: -f6)" != /var/lib/freeswitch ]; then
  echo "The check could not make the machine's account" >&2
  exit 1
fi
run_environment with-account

# A machine without it.
remove_account
if getent passwd freeswitch >/dev/null; then
  echo "The check could not remove the machine's account" >&2
  exit 1
fi
run_environment without-account

# A namespace left by an environment that was killed outright (its process is gone) is deleted by
# the next one; that of an environment still running (here the check's own shell) is kept.
true &
dead=$!
wait "$dead"
ip netns add "dispatcher-test-$dead"
ip netns add "dispatcher-test-$$"
if ! bash "$TOP/scripts/test-env.sh" true >"$CHECK/output" 2>&1; then
  echo "FAIL (killed before): the environment failed:" >&2
  tail -n 40 "$CHECK/output" >&2
  failed=1
fi
if ip netns list | grep -q "^dispatcher-test-$dead\b"; then
  echo "FAIL (killed before): the namespace of a killed environment is left" >&2
  failed=1
fi
if ! ip netns list | grep -q "^dispatcher-test-$$\b"; then
  echo "FAIL (killed before): the namespace of a running environment was deleted" >&2
  failed=1
fi
ip netns del "dispatcher-test-$$" 2>/dev/null || true

exit "$failed"
