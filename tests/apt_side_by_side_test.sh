#!/usr/bin/env bash
# Both Crypto++ builds for MinGW, side by side as make runs them, on a machine
# with no source entries while another apt user (an unattended upgrade, say)
# holds apt's lists lock: both must add what is missing, wait their turn and
# succeed. apt-get is a stand-in on PATH that fails as apt does when its lock
# is held, and apt reads its entries from a folder of the test's own (through
# APT_CONFIG), so the machine's apt and the network are never touched.
#   usage: apt_side_by_side_test.sh SCRIPTS_DIR
set -euo pipefail
scripts=$(cd "$1" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/sources.list.d" "$root/state"

cat >"$root/sources.list.d/debian.sources" <<'EOT'
Types: deb
URIs: file:/srv/archive
Suites: bookworm bookworm-updates
Components: main
EOT
printf 'Dir::Etc::sourceparts "%s/sources.list.d";\nDir::Etc::sourcelist "%s/sources.list";\n' \
  "$root" "$root" >"$root/apt.conf"

# The stand-in: `update` holds the lists lock for a moment and makes the
# source entries usable; `source` works only after that, and unpacks a tree
# whose objects are made in no time.
cat >"$root/bin/apt-get" <<'EOT'
#!/usr/bin/env bash
set -euo pipefail
state=$QDB_STANDIN_STATE
words=()
while [ $# -gt 0 ]; do
  case $1 in -o) shift 2 ;; -q*) shift ;; *) words+=("$1"); shift ;; esac
done
eval "$(apt-config shell parts Dir::Etc::sourceparts/d)"
case ${words[0]} in
  update)
    exec 7>>"$state/lists.lock"
    if ! flock -n 7; then
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process $(cat "$state/lists.pid") (apt-get)" >&2
      echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
      exit 100
    fi
    echo $$ >"$state/lists.pid"
    echo update >>"$state/log"
    sleep 1
    if grep -qs '^Types: deb-src' "$parts"*; then touch "$state/source-lists"; fi ;;
  source)
    if [ ! -f "$state/source-lists" ]; then
      echo "E: You must put some 'deb-src' URIs in your sources.list" >&2
      exit 100
    fi
    [ "${words[1]}" != --print-uris ] || { echo "'file:/srv/archive/libcrypto++.dsc' libcrypto++.dsc 1 SHA256:0"; exit 0; }
    mkdir libcrypto++-8.7.0
    printf '%%.o:\n\techo $@ >$@\n' >libcrypto++-8.7.0/GNUmakefile
    echo '// stand-in' >libcrypto++-8.7.0/cryptlib.h ;;
  *) echo "apt-get stand-in: not this: $*" >&2; exit 1 ;;
esac
EOT
printf '#!/bin/sh\nexec "$@"\n' >"$root/bin/sudo"
for triple in x86_64-w64-mingw32 i686-w64-mingw32; do
  printf '#!/bin/sh\nexec ar "$@"\n' >"$root/bin/$triple-ar"
done
chmod +x "$root/bin/"*
export PATH="$root/bin:$PATH" APT_CONFIG="$root/apt.conf" QDB_STANDIN_STATE="$root/state" \
  QDB_CACHE="$root/cache" TMPDIR="$root"

# Another apt user holds the lists lock as the builds start.
flock "$root/state/lists.lock" sh -c 'echo $$ >"$1/lists.pid"; touch "$1/held"; sleep 3' sh "$root/state" &
other=$!
until [ -f "$root/state/held" ]; do sleep 0.1; done

builds=()
for triple in x86_64-w64-mingw32 i686-w64-mingw32; do
  "$scripts/build-cryptopp-mingw" $triple >"$root/$triple.out" 2>"$root/$triple.err" &
  builds+=($!)
done
status=0
for build in "${builds[@]}"; do wait "$build" || status=1; done
wait "$other"
fail() { echo "apt side by side: $*" >&2; cat "$root"/*.err >&2; exit 1; }
[ $status = 0 ] || fail "a build failed"
for triple in x86_64-w64-mingw32 i686-w64-mingw32; do
  archive=$(cat "$root/$triple.out")/lib/libcryptopp.a
  [ "$(ar t "$archive" | wc -l)" = 30 ] || fail "$triple: no archive of 30 objects at $archive"
done
entry=$root/sources.list.d/qdbupdate-src.sources
if ! grep -q '^Types: deb-src$' "$entry" || ! grep -q '^URIs: file:/srv/archive$' "$entry"; then
  fail "no source entry derived from the binary one"
fi
# The second build found the first one's entries: one update in all.
[ "$(grep -c update "$root/state/log")" = 1 ] || fail "$(grep -c update "$root/state/log") updates, not 1"
grep -q 'waiting for another apt user' "$root"/*.err || fail "no build waited for the other apt user"
echo "apt side by side: both builds done, one update, after waiting for the other apt user"
