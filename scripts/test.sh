#!/usr/bin/env bash
# Sets up what is missing, builds veltrap.dll and its tests, and runs every
# test under Wine (with a virtual display for the dialog), the release ZIP's
# among them; then builds and tests the native (Linux) build of the database tool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELTRAP_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"

# A test run that stops early (a signal to this shell alone) ends what it
# started with it: every process below this shell, the native checks' fuzzers
# and the Wine tests among them. A signal to the process group (Ctrl-C)
# reaches them all anyway.
kill_tree() {
  kill -STOP "$1" 2>/dev/null || return 0  # held, so that it starts no more
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do kill_tree "$child"; done
  kill -TERM "$1" 2>/dev/null || true
  kill -CONT "$1" 2>/dev/null || true
}
kill_children() {
  local child
  for child in $(cat /proc/$$/task/*/children 2>/dev/null); do kill_tree "$child"; done
}

# The native sanitizer build, its tests and the bounded fuzzing run beside
# the Wine tests; their report is printed at the end.
native_log=$(mktemp)
bash "$root/scripts/native_checks.sh" >"$native_log" 2>&1 &
native_pid=$!
trap 'kill_children; rm -f "$native_log"' EXIT

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build"
# The release ZIP, which the package tests unpack and run.
cmake --build "$build" --target package

# The tests' Wine prefix lives in the build folder; a server left from a run
# without a display must be gone before this run starts one with a display.
export WINEPREFIX="$build/wineprefix"
wineserver -w 2>/dev/null || true
status=0
xvfb-run -a -s "-screen 0 1024x768x24" \
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || status=$?
wineserver -w 2>/dev/null || true

# Native (Linux) build of the database tool and its tests.
native=${VELTRAP_NATIVE_BUILD_DIR:-$root/build-native}
cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$native"
ctest --test-dir "$native" --output-on-failure -j "$(nproc)" || status=$?

echo "== native sanitizer build and fuzzing"
native_status=0
wait "$native_pid" || native_status=$?
if [ "$native_status" -eq 0 ]; then grep -a -E '^fuzz |tests passed' "$native_log"; else cat "$native_log"; status=1; fi
exit "$status"
