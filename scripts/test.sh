#!/usr/bin/env bash
# Builds every preset and runs every test: the native tests, then the Windows tests and the
# user-level checks under 64-bit Wine, then the 32-bit tests under emulated 32-bit Wine
# (scripts/test-win32.sh). Each stage runs even when an earlier one failed. Ends with one line
# that counts the tests of all stages: "total: N passed, N failed".
# TALVOREN_SKIP_WIN32=1 leaves out the 32-bit stage on a developer's machine; CI never does.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source tests/e2e/lib.sh

bash scripts/install-deps.sh

jobs="-j$(nproc)"
# Our own code builds warning-free on every target; a warning fails the run.
for preset in native win64 win32; do
    cmake --preset "$preset" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
    cmake --build --preset "$preset" "$jobs"
done

passed=0 failed=0
# stage COMMAND...: runs one stage of tests and adds up its ctest summary; a stage without one
# counts as one failure.
stage() {
    local log counts
    log=$(mktemp)
    "$@" 2>&1 | tee "$log" || true
    counts=$(ctest_counts "$log")
    rm -f "$log"
    if [ -z "$counts" ]; then
        failed=$((failed + 1))
        return
    fi
    set -- $counts
    failed=$((failed + $1))
    passed=$((passed + $2 - $1))
}

# The tree keeps its formatting: one check, counted as one test.
if bash scripts/check-format.sh; then passed=$((passed + 1)); else failed=$((failed + 1)); fi

stage ctest --preset native --timeout 300

export TALVOREN_BUILD="$root/build/win64"
source scripts/bench-up.sh
on_exit bench_down
bench_up
stage ctest --preset win64 --timeout 300
bench_down

if [ "${TALVOREN_SKIP_WIN32:-}" = 1 ] && [ "${CI:-}" != true ]; then
    echo "32-bit stage skipped (TALVOREN_SKIP_WIN32=1)"
else
    stage bash scripts/test-win32.sh
fi

echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
