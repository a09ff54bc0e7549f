#!/usr/bin/env bash
# Prints the peak memory (resident set) and time of the native veltrap-db's
# commands on a database of 1,000,000 records, which it makes by import
# first. Builds the native tool when it is not there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=${VELTRAP_NATIVE_BUILD_DIR:-$root/build-native}
tool=${VELTRAP_DB_TOOL:-$native/tools/dbtool/veltrap-db}  # another build of it, to compare
if [ ! -x "$tool" ]; then
  cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$native" --target veltrap-db >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk 'BEGIN {
  print "Address;Counter good;Counter bad;Last good;Last bad"
  for (i = 0; i < 1000000; i++)
    printf "user%07d@example%d.com;%d;%d;03.01.2007 14:05:09;04.01.2007 09:15:00\n", i, i % 97, i % 5, i % 3
}' >"$work/records.csv"
"$tool" --db "$work/veltrap.dat" create >/dev/null
"$tool" --db "$work/veltrap.dat" import "$work/records.csv" >/dev/null
echo "veltrap-db on 1,000,000 records ($(stat -c %s "$work/veltrap.dat") bytes): peak resident set, time"

# Each command on a fresh copy of the database.
measure() {
  local name=$1
  shift
  cp "$work/veltrap.dat" "$work/run.dat"
  rm -f "$work/run.dat.bak"
  /usr/bin/time -f "%M %e" -o "$work/time" "$tool" --db "$work/run.dat" "$@" >/dev/null
  awk -v name="$name" '{ printf "  %-34s %7.1f MB %6.2f s\n", name, $1 / 1024, $2 }' "$work/time"
}
measure "stats" stats
measure "verify" verify
measure "list" list
measure "dump" dump
measure "remove one address" remove user0000005@example5.com
measure "clean (1 record in 15)" clean --seen-fewer-than 1
measure "import the 1,000,000 again" import "$work/records.csv"
