#!/usr/bin/env bash
# The 32-bit build's tests under Wine. This machine's kernel runs no 32-bit code: Wine's 32-bit
# loader runs under qemu's user-mode emulator (see install-deps.sh), where every process takes a
# minute or more to start. So each test program starts once, two run at a time (a start keeps
# one core busy), and the step reports its duration. Its prefix is its own
# (build/win32/wineprefix), made by 64-bit Wine so that Wine's helper processes run natively and
# only the tested programs are emulated. The square's check runs alone (it clicks); its one
# start stands for the program's first sight.
# Left out (the win32 test preset names what runs): the real drags and the user-level checks
# that start the program many times; and the WinHTTP clients' tests (the web client, the update
# dialog and the version check): 32-bit Wine's WinHTTP looks a host name up on a thread-pool
# worker when the lookup has a time-out, as ours do (an address such as 127.0.0.1 too), and
# that worker faults here, returning from its wait to address 1; the same programs pass under
# 64-bit Wine. Run them by hand with
# `ctest --preset win32 -R 'talvoren_web_tests|talvoren_update_dialog_tests'`.
# Usage: scripts/test-win32.sh   (after the win32 build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
start=$(date +%s)

export TALVOREN_BUILD="$root/build/win32" TALVOREN_WINE=/usr/lib/wine/wine
unset WINEPREFIX
source scripts/bench-up.sh
source tests/e2e/lib.sh

# The emulator itself was seen to crash a test program now and then ("qemu: uncaught target
# signal"), a fault of its own that the 64-bit run of the same program never shows. The tests
# that failed in a run with such a crash run once more, and their second result counts; a
# failure without one counts at once.
log=$(mktemp)
on_exit rm -f "$log"
on_exit bench_down
bench_up
status=0
ctest --preset win32 -j2 2>&1 | tee "$log" || status=$?
counts=$(ctest_counts "$log")
total=${counts#* }
if [ "$status" -ne 0 ] && [ -n "$total" ] && grep -aq "qemu: uncaught target signal" "$log"; then
    echo "The emulator crashed in this run: its failed tests run once more."
    status=0
    ctest --preset win32 -j2 --rerun-failed 2>&1 | tee "$log" || status=$?
    counts=$(ctest_counts "$log")
    failed=${counts% *}
    echo "32-bit stage after the second run: $((total - ${failed:-0})) tests passed, ${failed:-0} tests failed out of $total"
fi
echo "32-bit step took $(($(date +%s) - start)) s"
exit "$status"
