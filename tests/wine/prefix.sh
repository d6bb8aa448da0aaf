#!/usr/bin/env bash
# Makes a Wine prefix at PREFIX (which must not exist yet): a copy of the
# prefix QDB_WINE_PREFIX_TEMPLATE names, or without one a freshly booted
# prefix. Booting takes seconds under wine64 and most of a minute under the
# i386 emulator; a copy takes a moment, so ctest boots one prefix per build
# and every Wine test starts from a copy of it (tests/CMakeLists.txt).
#   usage: prefix.sh PREFIX
set -euo pipefail
prefix=$1
wine=${QDB_WINE:-/usr/lib/wine/wine64}
mkdir -p "$(dirname "$prefix")"
if [ -n "${QDB_WINE_PREFIX_TEMPLATE:-}" ]; then
  cp -a "$QDB_WINE_PREFIX_TEMPLATE" "$prefix"
  exit 0
fi
# Booted beside its place and moved there whole, so that a prefix that
# exists is always a complete one.
rm -rf "$prefix.boot"
mkdir "$prefix.boot"
export WINEPREFIX="$prefix.boot" WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
"$wine" wineboot --init >/dev/null 2>&1
"$(dirname "$wine")/wineserver" -w
mv "$prefix.boot" "$prefix"
