#!/usr/bin/env bash
# The probe library's entry points must be exported by their plain names,
# as GetProcAddress is asked for them: no stdcall decoration on x86.
#   usage: check_exports.sh OBJDUMP DLL
set -euo pipefail
exports=$("$1" -p "$2" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p')
for name in probeAdd probeTwice; do
  grep -Eq "\] $name\$" <<<"$exports" || { echo "$2: $name not exported undecorated" >&2; echo "$exports" >&2; exit 1; }
done
if grep -q '@' <<<"$exports"; then echo "$2: decorated export" >&2; echo "$exports" >&2; exit 1; fi
