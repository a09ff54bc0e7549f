#!/bin/sh
# with_file_size_limit.sh FOLDER COMMAND...: runs COMMAND with every file it
# writes held below 256 MB (ulimit -f counts 512-byte blocks), so that a
# plug-in that writes its log without end fails the test instead of filling
# the disk.
shift
ulimit -f 524288
exec "$@"
