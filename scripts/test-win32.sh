#!/usr/bin/env bash
# The 32-bit build's tests under Wine. This machine's kernel runs no 32-bit code: Wine's 32-bit
# loader runs under qemu's user-mode emulator (see install-deps.sh), where every process takes a
# minute or more to start. So each test program starts once, one at a time, and the step reports
# its duration. Its prefix is its own (build/win32/wineprefix), made by 64-bit Wine so that
# Wine's helper processes run natively and only the tested programs are emulated.
# Left out (the win32 test preset names what runs): the real drags and the user-level checks that
# start the program many times; tests whose programs start further 32-bit programs (the hand-over
# through the command interpreter: minutes per start here); the WinHTTP clients' tests, whose
# host-name look-up thread in 32-bit Wine crashes as it ends under this emulator; and the capture
# flow, whose process faults as it ends here, after all its tests have passed. The main window's
# tests (the tray record in this word size among them) and the square's check passed here once
# and once hung at the window's first start: run them by hand with
# `ctest --preset win32 -R 'app_tests|square_check'`.
# Usage: scripts/test-win32.sh   (after the win32 build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
start=$(date +%s)

export TALVOREN_BUILD="$root/build/win32" TALVOREN_WINE=/usr/lib/wine/wine
unset WINEPREFIX
source scripts/bench-up.sh
trap bench_down EXIT
bench_up

status=0
ctest --preset win32 || status=$?
echo "32-bit step took $(($(date +%s) - start)) s"
exit "$status"
