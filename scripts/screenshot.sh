#!/usr/bin/env bash
# Takes the pictures in the docs, under Wine on a virtual display, each in a
# folder and a fresh Wine prefix of its own, grabbing the window from the X
# server:
#   screenshot.sh [dialog] [OUT]  docs/config_dialog.png (shown on docs/plugin.md): the configuration
#                                 dialog, opened through its config entry point
#                                 in the stand-in host;
#   screenshot.sh manager [OUT]   docs/manager.png: veltrap-manager's main
#                                 window on what the stand-in host learned from
#                                 the shipped sample mail, both in
#                                 C:\Program Files\Spamihilator as a user has them;
#   screenshot.sh why [OUT]       docs/manager_why.png: its Why? view of an
#                                 unseen sample message.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELTRAP_BUILD_DIR:-$root/build}
picture=dialog
case "${1:-}" in dialog|manager|why) picture=$1; shift ;; esac
if [ "$picture" = why ]; then
  out=${1:-$root/docs/manager_why.png}
  caption="Why? samples"
  show=(veltrap-manager.exe --why 'samples\mail\unseen\spam-shop-deal.eml')
  screen=1024x768x24
elif [ "$picture" = manager ]; then
  out=${1:-$root/docs/manager.png}
  caption="veltrap.dat - veltrap-manager"  # the end of its title
  show=(veltrap-manager.exe)
  screen=1024x768x24  # room for its first size
else
  out=${1:-$root/docs/config_dialog.png}
  caption="\"Veltrapaddresswarden\""
  show=(probe_host.exe veltrap.dll callback init config)
  screen=640x480x24
fi

# Inside the virtual display: show the window, wait for it, grab it, end it.
if [ "${VELTRAP_SCREENSHOT_GRAB:-}" = 1 ]; then
  cd "$VELTRAP_SCREENSHOT_DIR"
  "$root/cmake/wine-run.sh" "${show[@]}" &
  shown=$!
  window=""
  for _ in $(seq 300); do
    window=$(xwininfo -root -tree 2>/dev/null | awk -v c="$caption" 'index($0, c) { print $1; exit }')
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "screenshot: the window did not appear" >&2; kill "$shown"; exit 1; }
  sleep 1  # let Wine paint the controls
  import -window "$window" "$out"
  kill "$shown"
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
cmake --build "$build" --target veltrap probe_host veltrap-host veltrap-manager

# A folder and a fresh Wine prefix of its own, so that ending its Wine
# server touches nothing the tests run (and the manager opens at its first size).
work=$build/screenshot-$picture
rm -rf "$work"
mkdir -p "$work" "$(dirname "$out")"
export WINEPREFIX=$work/wineprefix VELTRAP_WINEPREFIX=$work/wineprefix
"$root/cmake/wine-run.sh" wineboot -i
# The manager's pictures are taken where a user has it: beside Spamihilator,
# in C:\Program Files\Spamihilator, which its title bar shows.
if [ "$picture" != dialog ]; then
  work="$WINEPREFIX/drive_c/Program Files/Spamihilator"
fi
mkdir -p "$work/plugins"
# Without a window manager on the virtual display, Wine draws the frame and
# caption itself only for windows it leaves unmanaged.
"$root/cmake/wine-run.sh" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
# Wine's own fonts are found in the prefix's Fonts folder; without them the
# window would be drawn with whatever font the system has.
cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
if [ "$picture" != dialog ]; then
  cp "$build/bin/veltrap.dll" "$work/plugins/"
  cp "$build/host/veltrap-host.exe" "$build/bin/veltrap-manager.exe" "$work/"
  cp -r "$root/samples" "$work/"
  (cd "$work" && "$root/cmake/wine-run.sh" veltrap-host.exe learn --ham samples/mail/ham >/dev/null &&
    "$root/cmake/wine-run.sh" veltrap-host.exe learn --spam samples/mail/spam >/dev/null)
else
  cp "$build/bin/veltrap.dll" "$build/bin/probe_host.exe" "$work/"
fi
wineserver -w

VELTRAP_SCREENSHOT_GRAB=1 VELTRAP_SCREENSHOT_DIR="$work" \
  xvfb-run -a -s "-screen 0 $screen" bash "$0" "$picture" "$out"
echo "screenshot: $out"
