# shellcheck shell=bash
# Sourced by the scripts that use apt (bootstrap, build-cryptopp-mingw). make
# runs them side by side, and on a new machine an unattended upgrade may hold
# apt's locks for minutes: every apt-get call goes through apt_get, which
# takes the project's one apt lock and waits for any other apt user instead
# of failing on its lock.

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# How long to wait for another apt user (a first boot's upgrade can be long).
apt_patience=1800

# Holds the project's apt lock until apt_unlock or the end of the shell: for a
# check and the change it calls for (is there an entry? add it, update), or a
# whole bootstrap. A second script waits here, then finds the work done.
apt_lock() {
  [ -z "${apt_locked:-}" ] || return 0
  exec 8>"${TMPDIR:-/tmp}/qdbupdate-apt-$(id -u).lock"
  flock 8
  apt_locked=1
}

apt_unlock() {
  exec 8>&-
  apt_locked=
}

# apt-get ARGS under the lock (`apt_get root ARGS`: as root). apt's option
# makes it wait for dpkg's locks; the lists and archives locks it fails on at
# once (before it changes anything, so the command is run again once the
# other user is done).
apt_get() {
  local run=() held=${apt_locked:-} errors status deadline=$((SECONDS + apt_patience)) told=
  [ "$1" != root ] || { run=(as_root); shift; }
  apt_lock
  errors=$(mktemp)
  while :; do
    status=0
    # In English whatever the user's language (for the check below), never
    # asking (through sudo too, which drops the caller's variables), and
    # without the lock's descriptor, which a service that a package starts
    # would hold for as long as it runs.
    "${run[@]}" env LC_ALL=C DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout=$apt_patience "$@" 2>"$errors" 8>&- || status=$?
    if [ $status -eq 0 ] || ! grep -q '^E: Could not get lock' "$errors" || [ $SECONDS -ge $deadline ]; then
      break
    fi
    [ -n "$told" ] || echo "apt: waiting for another apt user ($(grep -m 1 '^E: Could not get lock' "$errors"))" >&2
    told=1
    sleep 2
  done
  cat "$errors" >&2
  rm -f "$errors"
  [ -n "$held" ] || apt_unlock
  return $status
}
