#!/usr/bin/env bash
# Runs a GoogleTest program under Wine as scripts/wine-exec.sh does, for programs whose process
# faults as it ends under the emulated 32-bit Wine (see scripts/test-win32.sh): Wine stops the
# threads still waiting at the end, and under the emulator that stop faults inside Wine. So the
# program's own report decides: an end by SIGSEGV passes only after a report of at least one
# test, none failed; every other status is the program's.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../tests/e2e/lib.sh"
report=$(mktemp --suffix=.xml)
on_exit rm -f "$report"
# Z: is the root of the host's file system in every Wine prefix.
"$here/wine-exec.sh" "$@" --gtest_output="xml:Z:$report"
status=$?
if [ "$status" -eq $((128 + 11)) ] &&
    grep -Eq '<testsuites tests="[1-9][0-9]*" failures="0" disabled="[0-9]+" errors="0"' "$report"; then
    echo "the process faulted as it ended, after its report: every test passed"
    exit 0
fi
exit "$status"
