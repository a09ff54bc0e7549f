# Sourced by the benchmark scripts with the targets they run: sets up what
# is missing, builds the targets for Windows in $build and makes sure the
# Wine prefix there exists. Sets root (when unset) and build.
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
build=${VELTRAP_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target "$@"

export VELTRAP_WINEPREFIX="$build/wineprefix"
[ -d "$VELTRAP_WINEPREFIX" ] || "$root/cmake/wine-run.sh" wineboot -i >/dev/null 2>&1
