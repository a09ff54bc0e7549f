#!/bin/sh
# host_without_display.sh FOLDER WINE HOST: runs "veltrap-host config" in a
# copy of the host in FOLDER with no X display for it (the Wine server may
# have one): the dialog cannot be shown, and the host must say so and fail
# with status 7 rather than report the settings as if they were shown.
folder=$1 wine=$2 host=$3
rm -rf "$folder" && mkdir -p "$folder/plugins" || exit 1
cp "$host" "$folder/" && cp "$(dirname "$host")/plugins/veltrap.dll" "$folder/plugins/" || exit 1
cd "$folder" || exit 1
env -u DISPLAY sh "$wine" wineboot -i >/dev/null 2>&1  # the prefix, made once, says so on stderr
errors=$(env -u DISPLAY WINEDEBUG=-all sh "$wine" ./veltrap-host.exe config 2>&1 >out.txt)
status=$?
expected="veltrap-host: config: the plug-in's dialog could not be shown (is there a display?); the settings are unchanged"
fail=0
[ "$status" -eq 7 ] || { echo "exit status $status, expected 7"; fail=1; }
[ "$(printf '%s' "$errors" | tr -d '\r')" = "$expected" ] || { echo "stderr: $errors"; fail=1; }
[ ! -s out.txt ] || { echo "stdout: $(cat out.txt)"; fail=1; }
[ ! -e veltrap-host.ini ] || { echo "a settings file was written"; fail=1; }
[ "$fail" -eq 0 ] && echo "config without a display: said so, exit 6"
exit "$fail"
