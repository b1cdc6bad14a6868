# Environment of the Wine test bench; sourced, not run.
# WINEPREFIX defaults to a private prefix under the build folder.
: "${TALVOREN_BUILD:=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/win64}"
export WINEPREFIX="${WINEPREFIX:-$TALVOREN_BUILD/wineprefix}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# zh_CN.UTF-8 makes Wine's ANSI code page 936 (GBK).
export LC_ALL=zh_CN.UTF-8
# 64-bit Wine makes the prefixes; TALVOREN_WINE names the loader of the tested programs. A 32-bit
# build's programs need the 32-bit loader (/usr/lib/wine/wine): started through the 64-bit one,
# they run as a detached child whose exit code does not come back.
export WINE64=/usr/lib/wine/wine64
export WINE="${TALVOREN_WINE:-$WINE64}"
