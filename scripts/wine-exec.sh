#!/usr/bin/env bash
# Runs a Windows program under Wine with the test bench's environment
# (see scripts/wine-env.sh); ctest uses it to start each Windows test program.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=wine-env.sh
source "$here/wine-env.sh"
# shellcheck source=../tests/e2e/lib.sh
source "$here/../tests/e2e/lib.sh"
# Wine's own helper processes (services, the desktop) outlive the program on a persistent
# wineserver; they must not inherit ctest's output pipe, or ctest waits for them forever.
log=$(mktemp)
on_exit rm -f "$log"
# Wine's fault channel is kept: only its report shows a fault that a window procedure passed over.
WINEDEBUG="$WINEDEBUG,$WINE_FAULT_CHANNEL" "$WINE" "$@" >"$log" 2>&1 </dev/null
status=$?
cat "$log"
if [ "$status" -eq 0 ] && [ -n "$(swallowed_faults "$log")" ]; then
    echo "FAIL: the program faulted inside a window procedure (Wine's report above)"
    exit 1
fi
exit $status
