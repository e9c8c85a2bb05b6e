# SPDX-License-Identifier: GPL-3.0-or-later
# The servers the console meets, started without systemd in a private network namespace; sourced by
# test-env.sh and try-console.sh.
#   rerun_in_private_namespace NAME SCRIPT ARGS...   runs "bash SCRIPT --inside ARGS..." in a new
#                                                    namespace NAME-<pid> and exits with its code
#   own_etc RUN PASSWORD                             gives the namespace an /etc of its own (RUN/etc)
#                                                    with the account "freeswitch"; leave_own_etc undoes it
#   wait_for WHAT COMMAND...                         waits up to a minute until COMMAND succeeds
#   start_mariadb RUN                                MariaDB on 127.0.0.1:3306, socket RUN/mysqld.sock
#   run_mariadb RUN                                  starts that server again on its data
#   create_dispatcher_database RUN ESL_PASSWORD USER PASSWORD
#                                                    the database "dispatcher", its tables made from
#                                                    docs/dispatcher-tables.sql, and the dispatcher's account
#   start_sshd RUN USER                              OpenSSH on 127.0.0.1:22 for USER (password and SFTP)
#   stop_servers RUN                                 stops everything started here
# Started servers are noted in server_pids; they run under $SERVER_NICE, OpenSSH under $SSHD_SCHEDULING.

server_pids=()

# The tables of the database "dispatcher", as the server-side document gives them to administrators.
DISPATCHER_TABLES=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/docs/dispatcher-tables.sql

# The servers run ahead of the tests in the processor's queue, as servers on machines of their own
# would: a test on a busy machine never waits for a server that the tests themselves keep from running.
SERVER_NICE="nice -n -10"

# OpenSSH starts every connection in a session of its own. Where the kernel groups each session's
# processes for scheduling (autogroup, on by default), a new session's first run can wait for
# minutes behind a processor-bound program of another session, whatever its nice value: on two
# processors kept busy by stress-ng, a connection's network child stood runnable for 120 s before it
# sent its key exchange, and the client gave up ("Timeout connecting"). Under the real-time
# round-robin policy at its lowest priority the server's processes run ahead of every ordinary
# program; they sleep almost all the time, so they take little from the tests. Without the right to
# that policy, the server runs as the others do.
if chrt --rr 1 true 2>/dev/null; then
  SSHD_SCHEDULING="chrt --rr 1"
else
  SSHD_SCHEDULING=$SERVER_NICE
  echo "servers.sh: no real-time scheduling here; OpenSSH runs under $SERVER_NICE" >&2
fi

# Waits up to a minute (a busy machine starts servers slowly) until the command succeeds.
wait_for() {
  local what=$1 _
  shift
  for _ in $(seq 1 600); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "$what did not start" >&2
  return 1
}

# A namespace has its own 127.0.0.1, so the fixed ports are free and nothing on the machine is
# touched; it is deleted when the script ends. One left by a run that was killed outright (its
# process is gone) is deleted first.
rerun_in_private_namespace() {
  local name=$1 ns=$1-$$ script=$2 old
  shift 2
  for old in $(ip netns list | awk '{print $1}' | grep -E "^$name-[0-9]+\$"); do
    kill -0 "${old##*-}" 2>/dev/null || ip netns del "$old" 2>/dev/null || true
  done
  ip netns add "$ns"
  trap "ip netns del '$ns' 2>/dev/null || true" EXIT
  ip netns exec "$ns" ip link set lo up
  set +e
  ip netns exec "$ns" bash "$script" --inside "$@"
  exit $?
}

# The namespace's own /etc, seen in its mount namespace only (`ip netns exec` gives each command a
# mount namespace of its own): a copy of the machine's in RUN/etc, in which the account "freeswitch"
# is the namespace's, with its home in RUN/home/freeswitch and the password PASSWORD, instead of any
# account of that name the machine has; root's home is RUN/root. The machine's accounts, its /etc and
# /var are never changed, and namespaces side by side have accounts of their own. Changes the caller
# makes in RUN/etc afterwards are seen in /etc.
own_etc() {
  local run=$1 password=$2 id salt file
  if [ "$(readlink /proc/$$/ns/mnt)" = "$(readlink /proc/1/ns/mnt)" ]; then
    echo "servers.sh: own_etc outside a mount namespace of its own would change the machine's /etc" >&2
    return 1
  fi
  cp -a /etc "$run/etc"
  id=$(cat "$run/etc/passwd" "$run/etc/group" | awk -F: '$1 != "freeswitch" { used[$3] = 1 }
    END { for (id = 60999; id > 1000; id--) if (!(id in used)) { print id; exit } }')
  salt=$(head -c 12 /dev/urandom | base64 | tr '+' '.')
  for file in passwd shadow group gshadow; do
    if [ -f "$run/etc/$file" ]; then sed -i '/^freeswitch:/d' "$run/etc/$file"; fi
  done
  echo "freeswitch:x:$id:$id::$run/home/freeswitch:/bin/sh" >>"$run/etc/passwd"
  echo "freeswitch:$(perl -e 'print crypt($ARGV[0], q($6$) . $ARGV[1])' "$password" "$salt"):20000:0:99999:7:::" \
    >>"$run/etc/shadow"
  echo "freeswitch:x:$id:" >>"$run/etc/group"
  # root's home, where libssh keeps the known hosts and reads its settings, is the namespace's own, and
  # no host key the machine knows takes part.
  mkdir -m 0700 "$run/root"
  rm -f "$run/etc/ssh/ssh_known_hosts"
  sed -i "s#^\(root:[^:]*:0:0:[^:]*\):[^:]*:#\1:$run/root:#" "$run/etc/passwd"
  if [ -f "$run/etc/gshadow" ]; then echo "freeswitch:!::" >>"$run/etc/gshadow"; fi
  mkdir -p "$run/home/freeswitch"
  chown "$id:$id" "$run/home/freeswitch"
  mount --bind "$run/etc" /etc
  own_etc_bound=1
}

leave_own_etc() {
  if [ "${own_etc_bound:-0}" = 1 ]; then
    # Lazily: a program that still holds a file of it open does not keep it.
    umount -l /etc
    own_etc_bound=0
  fi
}

start_mariadb() {
  local run=$1
  # A temporary directory of its own: a starting server removes every temporary table it finds in its
  # temporary directory, and would take those of the environments beside it.
  mkdir -p "$run/dbtmp"
  mariadb-install-db --no-defaults --user=root --datadir="$run/db" --tmpdir="$run/dbtmp" \
    --auth-root-authentication-method=socket --skip-test-db >"$run/mysql-install.log" 2>&1 ||
    { cat "$run/mysql-install.log" >&2; return 1; }
  run_mariadb "$run"
}

# Starts the server on the data of start_mariadb (again, after a test stopped it) and waits for it.
run_mariadb() {
  local run=$1
  $SERVER_NICE mariadbd --no-defaults --user=root --datadir="$run/db" --tmpdir="$run/dbtmp" \
    --bind-address=127.0.0.1 --port=3306 \
    --socket="$run/mysqld.sock" --pid-file="$run/mysqld.pid" --log-error="$run/mysqld.err" \
    --skip-name-resolve --innodb-buffer-pool-size=64M --default-time-zone=+00:00 \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci >"$run/mysqld.out" 2>&1 &
  server_pids+=($!)
  wait_for MariaDB mariadb-admin --no-defaults --socket="$run/mysqld.sock" ping
}

# The database "dispatcher" with its tables, the event-socket password in the table options, and the
# dispatcher's account, which only reads: its database user and password are the SIP user and password.
create_dispatcher_database() {
  local run=$1 esl_password=$2 user=$3 password=$4 tables
  tables=$(cat "$DISPATCHER_TABLES") || return 1
  mariadb --no-defaults --socket="$run/mysqld.sock" -uroot <<SQL
CREATE DATABASE dispatcher CHARACTER SET utf8mb4;
USE dispatcher;
$tables
INSERT INTO options VALUES ('event-socket-pwd', '$esl_password');
CREATE USER '$user'@'%' IDENTIFIED BY '$password';
GRANT SELECT ON dispatcher.* TO '$user'@'%';
SQL
}

# The account must exist (own_etc), and OpenSSH's privilege-separation directory /run/sshd. The
# server records logins, and the refused ones, in login records of the namespace's own (in RUN,
# bound over the machine's in its mount namespace), never in the machine's /var/log.
start_sshd() {
  local run=$1 user=$2 record
  for record in btmp wtmp lastlog; do
    if [ -f "/var/log/$record" ]; then
      : >"$run/$record"
      mount --bind "$run/$record" "/var/log/$record"
    fi
  done
  ssh-keygen -q -t ed25519 -N '' -f "$run/ssh_host_ed25519_key"
  cat >"$run/sshd_config" <<CFG
Port 22
ListenAddress 127.0.0.1
HostKey $run/ssh_host_ed25519_key
PidFile $run/sshd.pid
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication no
PermitRootLogin no
AllowUsers $user
StrictModes no
UseDNS no
Subsystem sftp internal-sftp
CFG
  $SSHD_SCHEDULING /usr/sbin/sshd -D -e -f "$run/sshd_config" 2>"$run/sshd.log" &
  server_pids+=($!)
  wait_for OpenSSH bash -c 'echo -n >/dev/tcp/127.0.0.1/22'
}

stop_servers() {
  local run=$1 p
  [ -S "$run/mysqld.sock" ] && mariadb-admin --no-defaults --socket="$run/mysqld.sock" -uroot shutdown >/dev/null 2>&1
  for p in "${server_pids[@]}"; do kill "$p" >/dev/null 2>&1; wait "$p" 2>/dev/null; done
  server_pids=()
}
