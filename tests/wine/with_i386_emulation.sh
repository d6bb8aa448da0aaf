#!/usr/bin/env bash
# Runs a command where the kernel hands 32-bit x86 programs (the i386 Wine
# loader) to qemu-user: a private user and mount namespace with its own
# binfmt_misc, so the rule never exists outside the command and its children.
#   usage: with_i386_emulation.sh COMMAND [ARGS...]
set -euo pipefail
if [ "${QDB_IN_I386_NAMESPACE:-}" != 1 ]; then
  exec env QDB_IN_I386_NAMESPACE=1 unshare --user --map-root-user --mount --fork "$0" "$@"
fi
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
# The ELF header of an i386 executable, and the mask of the bytes that decide.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
# Written as it stands: the kernel decodes the escapes.
printf '%s' ":qemu-i386:M::$magic:$mask:/usr/libexec/qemu-binfmt/i386-binfmt-P:POF" \
  >/proc/sys/fs/binfmt_misc/register
unset QDB_IN_I386_NAMESPACE
exec "$@"
