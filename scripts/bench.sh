#!/usr/bin/env bash
# Builds the plug-in and its benchmark, and runs the benchmark under Wine:
# one table of what a check and a learned address cost, side by side with
# the plain algorithm and the floor (one read of the database file), for
# databases of 1,000 to 1,000,000 addresses. When the public corpus is in
# the cache (scripts/run.sh fetches it), its row is added: learn every
# message, then check every message.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELTRAP_BUILD_DIR:-$root/build}
cache=${VELTRAP_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/veltrap}
corpus=$cache/datasets-spam-assassin-0.2.3

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target veltrap-bench

export VELTRAP_WINEPREFIX="$build/wineprefix"
[ -d "$VELTRAP_WINEPREFIX" ] || "$root/cmake/wine-run.sh" wineboot -i >/dev/null 2>&1

args=()
if [ -f "$corpus/.complete" ]; then
  source "$root/scripts/windows_path.sh"
  for d in easy-ham-1 easy-ham-2 hard-ham-1; do w=$(windows_path "$corpus/data/$d"); args+=(--ham "$w"); done
  for d in spam-1 spam-2; do w=$(windows_path "$corpus/data/$d"); args+=(--spam "$w"); done
else
  echo "bench: no corpus in $cache (scripts/run.sh fetches it); its row is left out" >&2
fi
"$root/cmake/wine-run.sh" "$build/bench/veltrap-bench.exe" "${args[@]}" | tr -d '\r'
