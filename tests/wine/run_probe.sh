#!/usr/bin/env bash
# Runs the platform probe against one registry fixture and one profile file
# and compares what it reports with what the seam promises: under wine64 for
# the Windows build, directly for the Linux build, in Czech and Slovak locales.
#   usage: run_probe.sh wine|native PROBE LIBRARY WORKDIR
set -euo pipefail
mode=$1 probe=$2 library=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
# Debian's wine64 package keeps its loader off PATH.
wineserver=$(dirname "${QDB_WINE:-/usr/lib/wine/wine64}")/wineserver
# The probe's output goes through a pipe: wine.sh hands it on when the probe is done.
wine=$here/wine.sh

rm -rf "$work" && mkdir -p "$work"
printf '[Parts]\r\n part.qdb = abc-40301 \r\nPart.Setup=setup-10A\r\n[Other]\r\nx=1\r\n' >"$work/setup.ini"

hex() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n'; }
windows_path() { local p="Z:$1"; printf '%s' "${p//\//\\}"; }

if [ "$mode" != native ]; then
  export WINEPREFIX="$work/prefix" WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
  regedit='C:\windows\regedit.exe'
  [ "$mode" = wine64 ] || regedit='C:\windows\syswow64\regedit.exe'
  "$here/prefix.sh" "$WINEPREFIX"
  # The reports stay for a look afterwards; the prefix is too big to keep.
  trap '"$wineserver" -w; rm -rf "$WINEPREFIX"' EXIT
  "$wine" "$regedit" /S "$(windows_path "$here/probe.reg")" >/dev/null 2>&1
  cp "$library" "$work/probe_library.dll"
  ini=$(windows_path "$work/setup.ini")
  lib=$(windows_path "$work/probe_library.dll")
  run() { "$wine" "$probe" "$ini" "$lib" 2>/dev/null | tr -d '\r'; }
  charset=CP1250
else
  export QDBUPDATE_REGISTRY="$here/probe.reg"
  # Written the Windows way: the Linux seam turns backslashes into slashes.
  ini=${work//\//\\}\\setup.ini
  lib=${library//\//\\}
  run() { "$probe" "$ini" "$lib"; }
  charset=UTF-8
fi

expected() {
  cat <<EOT
language=$1
registry.Zevra4ProgramFolder=0 23 0 23 $(hex 'C:\Program Files\Zevra')00
registry.SetupVersion=0 4 0 4 03010000
registry.Raw=0 4 0 4 03010000
registry.Note=0 9 0 9 $(hex 'say "hi"')00
registry.Absent=2
registry.lowercase=0 23 0 23 $(hex 'C:\Program Files\Zevra')00
registry.wide=234 8 0 8 -
registry.keycase=0 4 0 4 03010000
registry.otherkey=open 2
profile.qdb=9 [abc-40301]
profile.setup=9 [setup-10A]
profile.cut=3 [abc]
profile.nokey=4 [dflt]
profile.nosection=4 [dflt]
profile.nofile=4 [dflt]
message.130.0405=$(printf 'Aktualizace proběhla úspěšně.' | iconv -f UTF-8 -t "$charset" | od -An -tx1 -v | tr -d ' \n')
message.128.0409=$(hex Error)
message.131.0405=none
message.100.0409=none
library.add=5
library.twice=42
library.missing=null 127
library=load 126
ownpath=readable
EOT
}

status=0
for locale in cs_CZ.UTF-8:0x0405 sk_SK.UTF-8:0x041b; do
  name=${locale%%:*}
  LC_ALL=$name run >"$work/actual-$name.txt"
  expected "${locale##*:}" >"$work/expected-$name.txt"
  if ! diff -u "$work/expected-$name.txt" "$work/actual-$name.txt"; then
    echo "platform probe ($mode, $name): differs from the expected report" >&2
    status=1
  fi
done
exit $status
