# SPDX-License-Identifier: GPL-3.0-or-later
# What the scripts' tests that look at the machine from namespaces of their own share; sourced.
#   needs_root WHAT COMMAND...   ends the test as skipped (77) unless it runs as root with COMMANDs,
#                                or as failed where the test servers are required
#   overlay_over DIR BASE        DIR becomes an overlay that keeps what is written in it in
#                                BASE/<name>-changes (BASE on a file system of the caller's own)

needs_root() {
  local what=$1 command
  shift
  for command in "$@"; do
    if [ "$(id -u)" != 0 ] || ! command -v "$command" >/dev/null; then
      echo "$what needs root and $*." >&2
      [ "${TEST_REQUIRE_SERVICES:-0}" = 1 ] && exit 1
      exit 77
    fi
  done
}

overlay_over() {
  local dir=$1 name
  name=$(basename "$dir")
  mkdir "$2/$name-changes" "$2/$name-work"
  mount -t overlay overlay -o "lowerdir=$dir,upperdir=$2/$name-changes,workdir=$2/$name-work" "$dir"
}
