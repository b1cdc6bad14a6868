#!/usr/bin/env bash
# Builds every preset and runs every test: the native tests, then the Windows tests and the
# user-level checks under Wine. Ends with ctest's summary line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

jobs="-j$(nproc)"
# Our own code builds warning-free on every target; a warning fails the run.
for preset in native win64 win32; do
    cmake --preset "$preset" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
    cmake --build --preset "$preset" "$jobs"
done

ctest --preset native --timeout 300

export TALVOREN_BUILD="$root/build/win64"
source scripts/bench-up.sh
trap bench_down EXIT
bench_up
ctest --preset win64 --timeout 300
