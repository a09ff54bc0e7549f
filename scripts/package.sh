#!/usr/bin/env bash
# Makes the release for Windows users: sets up what is missing, builds
# everything and runs CPack, which writes build/veltrap-<version>-win32.zip
# and, beside it, the setup program (build/veltrap-<version>-setup.exe), the
# DLL's debug information (build/veltrap-<version>-win32.dll.debug) and
# build/SHA256SUMS over the three.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELTRAP_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target package
