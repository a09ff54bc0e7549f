#!/bin/sh
# with_small_disk.sh FOLDER COMMAND...: runs COMMAND with a 256 KB tmpfs
# mounted at FOLDER/small_disk/plugins, so that a host run in
# FOLDER/small_disk has a data folder that can fill up. The Windows path of
# FOLDER/small_disk goes to the command in VELTRAP_SMALL_DISK (Wine's Z:
# drive is the Linux root). Where nothing can be mounted (not root, no
# tmpfs) the variable stays unset and the tests that need it skip. The mount
# is the test program's own (its folder is), and it goes when the command
# ends, however it ends.
folder=$1
shift
mountpoint=$folder/small_disk/plugins
mkdir -p "$mountpoint"
while umount "$mountpoint" 2>/dev/null; do :; done  # left by runs that were themselves killed
if mount -t tmpfs -o size=256k veltrap-small-disk "$mountpoint" 2>/dev/null; then
  VELTRAP_SMALL_DISK="Z:$(printf '%s' "$folder/small_disk" | tr / '\\')"
  export VELTRAP_SMALL_DISK
  trap 'umount "$mountpoint" 2>/dev/null || umount -l "$mountpoint"' EXIT
  trap 'exit 1' INT TERM
else
  echo "with_small_disk.sh: cannot mount a tmpfs at $mountpoint; the full-disk tests skip" >&2
fi
"$@"
