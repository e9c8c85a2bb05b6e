#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/install-deps.sh brings packages onto a machine without starting or enabling a service of
# theirs (scripts/packages.sh, install_without_services), and leaves the machine's own services as
# they were. Shown with a small server package of the test's own, whose maintainer script does what
# Debian's do (debhelper's snippets): enables its systemd unit and a user unit, makes its run-level
# links and starts it (it listens on 127.0.0.1). Each case runs in namespaces of its own, where /etc,
# /usr and /var are overlays that end with it, the network is the case's own and the only package
# source is the test's: the machine stays as it is and its packages are neither removed nor added.
#   control          installed by apt alone, the server starts and is enabled (so the cases below
#                    can see a fault)
#   new              installed: not started, no new boot link, nothing listens, the policy put back
#   new-policy       the same where the machine has a policy-rc.d of its own: put back as it was
#   failing          the installation fails: the policy put back, no new boot link
#   upgrade          a server the machine had before (running, enabled) is upgraded: it runs on,
#                    unchanged, with its links
# Each of them with systemctl and without it (deb-systemd-helper then makes the unit links itself).
# And as a desktop user (not root): nothing missing, nothing asked; something missing, sudo asked;
# no sudo, the command to run as root named. The cases run side by side, each with a temporary
# directory of its own (TMPDIR), so that neither they nor two runs at once see each other's.
#   bash tests/scripts/install-without-services.sh      as root; exits 77 (skipped) where it cannot run
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
SELF=$TOP/tests/scripts/install-without-services.sh
PORT=7357
MARK=install-test-listener
source "$TOP/tests/scripts/namespaces.sh"

# Everything that makes something start at boot or at a user's login.
boot_link_list() {
  find /etc/rc[0-6S].d /etc/systemd -type l -printf '%p -> %l\n' 2>/dev/null | LC_ALL=C sort
}
listening() { ss -Hltnu; }
server_pid() {
  local p
  for p in /proc/[0-9]*; do
    grep -qa "$MARK" "$p/cmdline" 2>/dev/null && { echo "${p#/proc/}"; return 0; }
  done
  return 1
}
temporary_directories() { find "$TMPDIR" -maxdepth 1 -name 'install-without-services.*'; }
# The type, mode, owner and content of a file (a symbolic link is not followed): invoke-rc.d obeys a
# policy-rc.d only when it can execute it.
file_identity() {
  stat -c '%F %a %U:%G' "$1" && if [ -L "$1" ]; then readlink "$1"; else sha256sum <"$1"; fi
}
installed_version() { dpkg-query -W -f='${Status} ${Version}' "$1" 2>/dev/null | sed -n 's/^install ok installed //p'; }

# A server package VERSION; BROKEN: its maintainer script fails after it has made its links.
make_package() {
  local name=$1 version=$2 broken=${3:-} root
  root=$WORK/build/$name-$version
  mkdir -p "$root/DEBIAN" "$root/etc/init.d" "$root/usr/lib/systemd/system" "$root/usr/lib/systemd/user" \
    "$root/usr/libexec"
  cat >"$root/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: all
Maintainer: Install test <test@localhost>
Description: a server of the installation test
CONTROL
  # Listens on 127.0.0.1:$PORT, and leaves the foreground once it does.
  cat >"$root/usr/libexec/$name" <<SERVER
#!/usr/bin/python3
import os, socket, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", $PORT))
s.listen()
if os.fork():
    os._exit(0)
os.setsid()
time.sleep(100000)
SERVER
  cat >"$root/etc/init.d/$name" <<INIT
#!/bin/sh
### BEGIN INIT INFO
# Provides:          $name
# Required-Start:    \$remote_fs
# Required-Stop:     \$remote_fs
# Default-Start:     2 3 4 5
# Default-Stop:      0 1 6
# Short-Description: a server of the installation test
### END INIT INFO
case "\$1" in
start) /usr/libexec/$name $MARK </dev/null >/dev/null 2>&1 ;;
stop) pkill -f $MARK || true ;;
restart) "\$0" stop; "\$0" start ;;
esac
INIT
  printf '[Unit]\nDescription=%s\n[Service]\nExecStart=/usr/libexec/%s %s\n[Install]\nWantedBy=multi-user.target\n' \
    "$name" "$name" "$MARK" >"$root/usr/lib/systemd/system/$name.service"
  printf '[Unit]\nDescription=%s for a session\n[Service]\nExecStart=/bin/true\n[Install]\nWantedBy=default.target\n' \
    "$name" >"$root/usr/lib/systemd/user/$name-session.service"
  # What debhelper writes into a server's postinst.
  cat >"$root/DEBIAN/postinst" <<POSTINST
#!/bin/sh
set -e
if [ "\$1" = configure ]; then
  deb-systemd-helper unmask '$name.service' >/dev/null || true
  if deb-systemd-helper --quiet was-enabled '$name.service'; then
    deb-systemd-helper enable '$name.service' >/dev/null || true
  else
    deb-systemd-helper update-state '$name.service' >/dev/null || true
  fi
  deb-systemd-helper --user unmask '$name-session.service' >/dev/null || true
  if deb-systemd-helper --quiet --user was-enabled '$name-session.service'; then
    deb-systemd-helper --user enable '$name-session.service' >/dev/null || true
  else
    deb-systemd-helper --user update-state '$name-session.service' >/dev/null || true
  fi
  update-rc.d $name defaults >/dev/null
  ${broken:+echo "the failing maintainer script of the test" >&2; exit 1}
  if [ -n "\$2" ]; then action=restart; else action=start; fi
  invoke-rc.d $name \$action || exit 1
  if [ -d /run/systemd/system ]; then deb-systemd-invoke \$action '$name.service' >/dev/null || true; fi
fi
POSTINST
  chmod 0755 "$root/DEBIAN/postinst" "$root/etc/init.d/$name" "$root/usr/libexec/$name"
  dpkg-deb --root-owner-group -Zgzip --build "$root" "$WORK/repo/${name}_${version}_all.deb" >/dev/null
}

# The test's package source: a flat repository of the packages above.
make_repository() {
  local deb
  : >"$WORK/repo/Packages"
  for deb in "$WORK"/repo/*.deb; do
    {
      dpkg-deb -f "$deb"
      echo "Filename: ./$(basename "$deb")"
      echo "Size: $(stat -c %s "$deb")"
      echo "SHA256: $(sha256sum "$deb" | cut -d' ' -f1)"
      echo
    } >>"$WORK/repo/Packages"
  done
}

# Inside the case's namespaces: /etc, /usr and /var as overlays, /run and TMPDIR of its own, the
# network of its own and the test's package source only.
enter_case() {
  local base=$WORK/ns d
  mkdir -p "$base"
  mount -t tmpfs -o mode=0700 tmpfs "$base"
  for d in /etc /usr /var; do overlay_over "$d" "$base"; done
  mount -t tmpfs -o mode=0755 tmpfs /run
  export TMPDIR=$base/tmp
  mkdir -m 1777 "$TMPDIR"
  # A machine booted with System V's init, at run level 2: invoke-rc.d starts what is enabled there
  # (where the run level is unknown, as in a container, it would start nothing, and the control could
  # not show a server starting).
  rm -f /usr/sbin/runlevel
  printf '#!/bin/sh\necho "N 2"\n' >/usr/sbin/runlevel
  chmod 0755 /usr/sbin/runlevel
  ip link set lo up
  rm -rf /etc/apt/sources.list /etc/apt/sources.list.d
  mkdir /etc/apt/sources.list.d
  echo "deb [trusted=yes] file:$WORK/repo ./" >/etc/apt/sources.list
}

fail() {
  echo "FAIL ($CASE): $*" >&2
  failed=1
}

# Installs with apt alone: the package's server starts and is enabled.
plain_install() {
  rm -f /usr/sbin/policy-rc.d
  DEBIAN_FRONTEND=noninteractive apt-get -qq update >/dev/null 2>&1
  DEBIAN_FRONTEND=noninteractive apt-get -y -qq install "$@" >"$WORK/ns/plain-output" 2>&1 || { cat "$WORK/ns/plain-output" >&2; return 1; }
}

guarded_install() {
  (source "$TOP/scripts/packages.sh" && install_without_services "$@") >"$WORK/ns/output" 2>&1
}

check_as_before() {
  local links_before=$1 policy_before=$2
  boot_link_list >"$WORK/ns/links-after"
  diff "$links_before" "$WORK/ns/links-after" >"$WORK/ns/links-diff" ||
    fail "the boot links changed: $(tr '\n' ' ' <"$WORK/ns/links-diff")"
  if [ -n "$policy_before" ]; then
    [ "$(file_identity "$policy_before")" = "$(file_identity /usr/sbin/policy-rc.d)" ] ||
      fail "the machine's policy-rc.d was not put back as it was: $(file_identity /usr/sbin/policy-rc.d | tr '\n' ' ')"
  else
    [ ! -e /usr/sbin/policy-rc.d ] || fail "a policy-rc.d was left behind"
  fi
  ! ls /etc/systemd/*-preset/*installing* >/dev/null 2>&1 || fail "a systemd preset was left behind"
  [ -z "$(temporary_directories)" ] || fail "a temporary directory was left behind: $(temporary_directories)"
}

run_case() {
  local policy_before="" links_before=$WORK/ns/links-before pid
  enter_case
  [ "$SYSTEMCTL" = with ] || rm -f /usr/bin/systemctl
  failed=0
  case "$NAME" in
  control)
    boot_link_list >"$links_before"
    plain_install probe-server=1.0 || fail "apt could not install the test's server"
    [ -n "$(listening)" ] || fail "the test's server does not listen: the cases could not see it start"
    [ -n "$(boot_link_list | comm -13 "$links_before" -)" ] ||
      fail "the test's server made no boot link: the cases could not see it enabled"
    ;;
  new | new-policy)
    if [ "$NAME" = new-policy ]; then
      printf '#!/bin/sh\n# the machine'"'"'s own\nexit 0\n' >/usr/sbin/policy-rc.d
      chmod 0755 /usr/sbin/policy-rc.d
      cp -a /usr/sbin/policy-rc.d "$WORK/ns/policy"
      policy_before=$WORK/ns/policy
    else
      rm -f /usr/sbin/policy-rc.d
    fi
    boot_link_list >"$links_before"
    guarded_install probe-server=1.0 || fail "the installation failed: $(cat "$WORK/ns/output")"
    [ "$(installed_version probe-server)" = 1.0 ] || fail "the package is not installed"
    [ -z "$(listening)" ] || fail "something listens: $(listening)"
    ! server_pid >/dev/null || fail "the server was started"
    check_as_before "$links_before" "$policy_before"
    ;;
  failing)
    rm -f /usr/sbin/policy-rc.d
    boot_link_list >"$links_before"
    ! guarded_install probe-broken=1.0 || fail "a failed installation reported success"
    grep -q "the failing maintainer script of the test" "$WORK/ns/output" || fail "apt's error was not shown"
    check_as_before "$links_before" ""
    ;;
  upgrade)
    plain_install probe-server=1.0 || fail "apt could not install the test's server"
    pid=$(server_pid) || fail "the machine's server does not run"
    boot_link_list >"$links_before"
    guarded_install probe-server=2.0 || fail "the upgrade failed: $(cat "$WORK/ns/output")"
    [ "$(installed_version probe-server)" = 2.0 ] || fail "the package was not upgraded"
    [ "$(server_pid)" = "$pid" ] || fail "the machine's server was stopped or restarted"
    [ -n "$(listening)" ] || fail "the machine's server no longer listens"
    check_as_before "$links_before" ""
    ;;
  esac
  return "$failed"
}

# install-deps.sh as a desktop user: a copy of the two scripts, with a dpkg-query that reports
# MISSING as not installed, and a sudo that notes how it was asked (or none).
run_as_user() {
  local missing=$1 sudo=$2 out=$WORK/ns/user-output status=0
  enter_case
  rm -f /usr/bin/sudo /usr/sbin/sudo
  mkdir -m 0755 "$WORK/ns/bin"
  cp "$TOP/scripts/install-deps.sh" "$TOP/scripts/packages.sh" "$WORK/ns/bin/"
  cat >"$WORK/ns/bin/dpkg-query" <<SHIM
#!/bin/sh
for a; do [ "\$a" = "$missing" ] && exit 1; done
exec /usr/bin/dpkg-query "\$@"
SHIM
  if [ "$sudo" = sudo ]; then
    printf '#!/bin/sh\necho "$*" >%s/asked/sudo\n' "$WORK/ns" >"$WORK/ns/bin/sudo"
  fi
  mkdir -m 0777 "$WORK/ns/asked"
  chmod 0755 "$WORK/ns" "$WORK/ns/bin"/*
  setpriv --reuid=nobody --regid=nogroup --clear-groups env PATH="$WORK/ns/bin:/usr/bin:/bin" \
    bash "$WORK/ns/bin/install-deps.sh" console >"$out" 2>&1 || status=$?
  failed=0
  case "$missing/$sudo" in
  /*)
    [ "$status" = 0 ] || fail "with nothing missing it failed: $(cat "$out")"
    [ ! -e "$WORK/ns/asked/sudo" ] || fail "with nothing missing it asked sudo"
    ;;
  */sudo)
    [ "$(cat "$WORK/ns/asked/sudo" 2>/dev/null)" = "bash $WORK/ns/bin/install-deps.sh console" ] ||
      fail "sudo was not asked to install (exit $status): $(cat "$out")"
    ;;
  */none)
    [ "$status" != 0 ] || fail "without root and sudo it reported success"
    grep -qF "bash $WORK/ns/bin/install-deps.sh console" "$out" && grep -qF "$missing" "$out" ||
      fail "the message names neither the command nor the package: $(cat "$out")"
    ;;
  esac
  return "$failed"
}

case "${1:-}" in
--case)
  WORK=$2 NAME=$3 SYSTEMCTL=$4 CASE="$3, $4 systemctl"
  run_case
  exit
  ;;
--user)
  WORK=$2 CASE="as a user, missing '${3}', $4"
  run_as_user "$3" "$4"
  exit
  ;;
esac

needs_root "The test" unshare setpriv dpkg-deb apt-get
WORK=$(mktemp -d /tmp/install-test.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
chmod 0755 "$WORK"
mkdir -p "$WORK/repo" "$WORK/build"
make_package probe-server 1.0
make_package probe-server 2.0
make_package probe-broken 1.0 broken
make_repository

# Each case in namespaces of its own, all at once; what they say is shown in order at the end.
cases=() outputs=()
in_namespaces() {
  local out=$WORK/output.${#cases[@]}
  unshare --mount --propagation private --pid --fork --mount-proc --net bash "$SELF" "$@" >"$out" 2>&1 &
  cases+=($!)
  outputs+=("$out")
}
systemctl_cases=(without)
command -v systemctl >/dev/null && systemctl_cases+=(with)
for systemctl in "${systemctl_cases[@]}"; do
  for name in control new new-policy failing upgrade; do
    in_namespaces --case "$WORK" "$name" "$systemctl"
  done
done
first_console_package=$(source "$TOP/scripts/packages.sh" && echo "${CONSOLE_PACKAGES[0]}")
in_namespaces --user "$WORK" "" none
in_namespaces --user "$WORK" "$first_console_package" sudo
in_namespaces --user "$WORK" "$first_console_package" none
status=0
for i in "${!cases[@]}"; do
  wait "${cases[$i]}" || status=1
  cat "${outputs[$i]}" >&2
done
exit "$status"
