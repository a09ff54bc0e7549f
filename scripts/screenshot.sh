#!/usr/bin/env bash
# Takes docs/config_dialog.png, the picture of the configuration dialog on
# docs/plugin.md: builds veltrap.dll, opens the dialog through its config entry
# point in the stand-in host under Wine on a virtual display, and grabs the
# dialog's window from the X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELTRAP_BUILD_DIR:-$root/build}
out=${1:-$root/docs/config_dialog.png}
caption="Veltrapaddresswarden"

# Inside the virtual display: show the dialog, wait for it, grab it, end it.
if [ "${VELTRAP_SCREENSHOT_GRAB:-}" = 1 ]; then
  cd "$VELTRAP_SCREENSHOT_DIR"
  "$root/cmake/wine-run.sh" probe_host.exe veltrap.dll callback init config &
  host=$!
  window=""
  for _ in $(seq 300); do
    window=$(xwininfo -root -tree 2>/dev/null | awk -v c="\"$caption\"" 'index($0, c) { print $1; exit }')
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "screenshot: the dialog did not appear" >&2; kill "$host"; exit 1; }
  sleep 1  # let Wine paint the controls
  import -window "$window" "$out"
  kill "$host"
  wineserver -k 2>/dev/null || true
  exit 0
fi

bash "$root/scripts/setup.sh"
# What grabbing needs on top of the build: the X utilities, ImageMagick, and
# the fonts Wine draws dialogs with (MS Sans Serif, Marlett for the close box).
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
missing=()
for p in x11-utils imagemagick fonts-wine; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $sudo apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target veltrap probe_host

# A folder and a fresh Wine prefix of its own, so that ending its Wine
# server touches nothing the tests run.
work=$build/screenshot
rm -rf "$work"
mkdir -p "$work/plugins" "$(dirname "$out")"
cp "$build/bin/veltrap.dll" "$build/bin/probe_host.exe" "$work/"
export WINEPREFIX=$work/wineprefix VELTRAP_WINEPREFIX=$work/wineprefix
"$root/cmake/wine-run.sh" wineboot -i
# Without a window manager on the virtual display, Wine draws the frame and
# caption itself only for windows it leaves unmanaged.
"$root/cmake/wine-run.sh" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
# Wine's own fonts are found in the prefix's Fonts folder; without them the
# dialog would be drawn with whatever font the system has.
cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
wineserver -w

VELTRAP_SCREENSHOT_GRAB=1 VELTRAP_SCREENSHOT_DIR="$work" \
  xvfb-run -a -s "-screen 0 640x480x24" bash "$0" "$out"
echo "screenshot: $out"
