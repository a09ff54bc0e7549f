#!/usr/bin/env bash
# Prints how long veltrap-manager.exe takes under Wine, on a virtual
# display, to show a database of 1,000,000 records in its window, and to
# filter and sort them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/wine_build.sh" veltrap-manager-open
xvfb-run -a -s "-screen 0 1024x768x24" \
  "$root/cmake/wine-run.sh" "$build/bench/veltrap-manager-open.exe" | tr -d '\r'
