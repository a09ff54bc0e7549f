#!/usr/bin/env bash
# Builds the stand-in host and veltrap-host-memory.exe and prints the peak
# working set of the host learning a generated 120 MB mbox of 1,200
# messages under Wine: the host reads mail as a stream, so the figure stays
# that of one message, whatever the size of the file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/wine_build.sh" veltrap-host veltrap-host-memory
source "$root/scripts/windows_path.sh"
host_w=$(windows_path "$build/host/veltrap-host.exe")
"$root/cmake/wine-run.sh" "$build/bench/veltrap-host-memory.exe" "$host_w" | tr -d '\r'
