#!/bin/sh
# with_hostile_setup.sh FOLDER COMMAND...: runs COMMAND with
# - FOLDER/linked holding symbolic links to folders, which a Windows program
#   cannot make under Wine (Wine shows them as reparse points):
#   tree/sub/up -> .. (back up the tree), tree/away -> ../elsewhere (out of
#   it) and tree/.hidden-self -> . (hidden);
# - every file COMMAND writes held below 256 MB (ulimit -f counts 512-byte
#   blocks), so that a plug-in that writes its log without end fails the
#   test instead of filling the disk.
folder=$1
shift
rm -rf "$folder/linked"
mkdir -p "$folder/linked/tree/sub" "$folder/linked/elsewhere"
ln -s .. "$folder/linked/tree/sub/up"
ln -s ../elsewhere "$folder/linked/tree/away"
ln -s . "$folder/linked/tree/.hidden-self"
ulimit -f 524288
exec "$@"
