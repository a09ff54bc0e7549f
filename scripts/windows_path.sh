# Sourced by the scripts that hand paths to Windows programs under Wine.
# windows_path PATH: the path as Windows programs in the build's Wine prefix
# (VELTRAP_WINEPREFIX) see it. winepath is run in that prefix (through
# cmake/wine-run.sh, as every Wine run of the scripts), not in
# ~/.wine; when it gives no path, the reason is said and the status is 1.
windows_path() {
  local converted
  converted=$("$(dirname "${BASH_SOURCE[0]}")/../cmake/wine-run.sh" winepath -w "$1" 2>/dev/null | tr -d '\r') ||
    converted=
  if [ -z "$converted" ]; then
    echo "$(basename "$0"): winepath gave no Windows path for $1 (Wine prefix $VELTRAP_WINEPREFIX)" >&2
    return 1
  fi
  printf '%s\n' "$converted"
}
