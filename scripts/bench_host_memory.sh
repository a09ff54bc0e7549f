#!/usr/bin/env bash
# Builds the stand-in host and veltrap-host-memory.exe and prints the peak
# working set of the host learning a generated 120 MB mbox of 1,200
# messages under Wine: the host reads mail as a stream, so the figure stays
# that of one message, whatever the size of the file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELTRAP_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target veltrap-host veltrap-host-memory

export VELTRAP_WINEPREFIX="$build/wineprefix"
[ -d "$VELTRAP_WINEPREFIX" ] || "$root/cmake/wine-run.sh" wineboot -i >/dev/null 2>&1
source "$root/scripts/windows_path.sh"
host_w=$(windows_path "$build/host/veltrap-host.exe")
"$root/cmake/wine-run.sh" "$build/bench/veltrap-host-memory.exe" "$host_w" | tr -d '\r'
