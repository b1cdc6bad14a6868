#!/usr/bin/env bash
# ProgramDirectory under a Latin code page, from a folder whose name ends in the byte 0x81 there
# (U+0081): GBK would take it for a lead byte and the separator after it for its second byte.
# Usage: program_directory_check.sh WIN_TESTS_EXE
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../scripts/wine-env.sh"
source "$here/../../tests/e2e/lib.sh"
start_work
folder="$work/caf$(printf '\302\201')"
mkdir -p "$folder"
cp "$1" "$folder/"
# C.UTF-8 gives Wine the ANSI code page 1252. The output goes through a file, so that Wine's
# helper processes do not hold ctest's pipe.
LC_ALL=C.UTF-8 "$WINE" "$folder/$(basename "$1")" --gtest_filter='ProgramDirectoryTest.*' \
    >"$work/log" 2>&1 </dev/null && status=0 || status=$?
cat "$work/log"
grep -q '1 test' "$work/log" || { echo "FAIL: the test did not run"; exit 1; }
exit "$status"
