#!/usr/bin/env bash
# One real window: under Xvfb, Wine shows the Czech error box of a damaged
# copy of the updater. The test finds the box by its caption, saves a
# screenshot, dismisses it with Enter and checks the exit code.
#   usage: window_test.sh WIN64_BUILD_DIR OUTPUT_DIR
set -euo pipefail
build=$1 out=$2
wine=${QDB_WINE:-/usr/lib/wine/wine64}
wineserver=$(dirname "$wine")/wineserver

rm -rf "$out" && mkdir -p "$out"
export WINEPREFIX="$out/prefix" WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
cp "$build/updater/qdbupdate.exe" "$out/damaged.exe"
# One flipped bit in the signed content.
size=$(stat -c %s "$out/damaged.exe")
byte=$(od -An -tu1 -j $((size / 2)) -N1 "$out/damaged.exe" | tr -d ' ')
printf "$(printf '\\%03o' $((byte ^ 1)))" |
  dd of="$out/damaged.exe" bs=1 seek=$((size / 2)) conv=notrunc status=none

# Xvfb takes a display number no other server uses and writes it once it
# accepts clients.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$out/display" >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$WINEPREFIX"  # the screenshot stays
}
trap cleanup EXIT
for _ in $(seq 300); do [ -s "$out/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$out/display")
"$(dirname "$0")/../wine/prefix.sh" "$WINEPREFIX"

LC_ALL=cs_CZ.UTF-8 "$wine" "$out/damaged.exe" /silent /lang eng &
updater=$!
window=$(timeout 60 xdotool search --sync --name '^Chyba$' | head -n 1)
sleep 1  # let the box finish painting
import -window "$window" "$out/chyba.png"
# No window manager runs under Xvfb: focus the box directly, then press OK.
xdotool windowfocus --sync "$window" key Return
set +e
wait "$updater"
code=$?
set -e
echo "window $window, screenshot $out/chyba.png, exit code $code"
[ "$code" -eq 2 ]
