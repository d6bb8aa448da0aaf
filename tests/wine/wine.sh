#!/usr/bin/env bash
# Runs a Windows program under Wine (the loader QDB_WINE names, else Debian's
# wine64) and is done when the program is. The processes Wine starts for a
# program (explorer.exe for a desktop, the services when the server starts
# again) inherit its standard output and error and outlive it by seconds, by
# many under load: a caller reading a pipe to its end waits for them all. So
# what goes to a pipe goes to a file first and is passed on once the program
# has exited. A terminal or a file is given to the program as it is.
#   usage: wine.sh PROGRAM [ARGS...]
set -uo pipefail
wine=${QDB_WINE:-/usr/lib/wine/wine64}
[ -p /dev/stdout ] || [ -p /dev/stderr ] || exec "$wine" "$@"

held=$(mktemp -d)
trap 'rm -rf "$held"' EXIT
# The caller's pipes wait on descriptors 3 and 4, which Wine is not given.
exec 3>&1 4>&2
[ ! -p /dev/stdout ] || exec >"$held/out"
[ ! -p /dev/stderr ] || exec 2>"$held/err"
"$wine" "$@" 3>&- 4>&-
status=$?
[ ! -f "$held/out" ] || cat "$held/out" >&3
[ ! -f "$held/err" ] || cat "$held/err" >&4
exit $status
