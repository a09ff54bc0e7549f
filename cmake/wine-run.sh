#!/bin/sh
# Runs a Windows program under Wine, quietly and in the build's own prefix
# (VELTRAP_WINEPREFIX, else WINEPREFIX, else ~/.wine), without the Mono and
# Gecko installers.
WINEPREFIX=${VELTRAP_WINEPREFIX:-${WINEPREFIX:-$HOME/.wine}}
WINEDEBUG=${WINEDEBUG:--all}
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=}
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
exec wine "$@"
