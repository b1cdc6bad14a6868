# Environment of the Wine test bench; sourced, not run.
# WINEPREFIX defaults to a private prefix under the build folder.
: "${TALVOREN_BUILD:=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/win64}"
export WINEPREFIX="${WINEPREFIX:-$TALVOREN_BUILD/wineprefix}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# zh_CN.UTF-8 makes Wine's ANSI code page 936 (GBK).
export LC_ALL=zh_CN.UTF-8
export WINE=/usr/lib/wine/wine64
