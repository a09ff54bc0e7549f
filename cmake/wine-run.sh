#!/bin/sh
# Runs a Windows program under Wine, quietly and in the build's own prefix
# (VELTRAP_WINEPREFIX, else WINEPREFIX, else ~/.wine), without the Mono and
# Gecko installers. Wine maps file names through the Unix locale's character
# set: the runs take UTF-8 (C.UTF-8, in every Debian's C library), so that
# every name passes whole whatever locale the caller has, or none.
WINEPREFIX=${VELTRAP_WINEPREFIX:-${WINEPREFIX:-$HOME/.wine}}
WINEDEBUG=${WINEDEBUG:--all}
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=}
LC_ALL=C.UTF-8
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES LC_ALL
exec wine "$@"
