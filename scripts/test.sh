#!/usr/bin/env bash
# Sets up what is missing, builds veltrap.dll and its tests, and runs every
# test under Wine (with a virtual display for the dialog); then builds and
# tests the native (Linux) build of the database tool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELTRAP_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build"

# The tests' Wine prefix lives in the build folder; a server left from a run
# without a display must be gone before this run starts one with a display.
export WINEPREFIX="$build/wineprefix"
wineserver -w 2>/dev/null || true
status=0
xvfb-run -a -s "-screen 0 1024x768x24" \
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || status=$?
wineserver -w 2>/dev/null || true

# Native (Linux) build of the database tool and its tests [dbtool].
native=${VELTRAP_NATIVE_BUILD_DIR:-$root/build-native}
cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$native"
ctest --test-dir "$native" --output-on-failure -j "$(nproc)" || status=$?
exit "$status"
