#!/usr/bin/env bash
# The soak of the real program (bench/soak/soak.sh) for [minutes] (default 30), on a display of
# its own (it moves the pointer and clicks), after the native and win64 builds. Prints the
# account; the counters after every round go to build/win64/soak/soak-samples.csv.
# Usage: bench/soak/run.sh [minutes]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
export TALVOREN_BUILD="$root/build/win64"
unset DISPLAY
source "$root/scripts/bench-up.sh"
source "$root/tests/e2e/lib.sh"
on_exit bench_down
bench_up
bash "$root/bench/soak/soak.sh" "$TALVOREN_BUILD/app/Talvoren.exe" \
    "$TALVOREN_BUILD/dropole/DragSource.exe" "$root/build/native/service/talvoren-service" \
    "$TALVOREN_BUILD/bench/soak/ProcessCounters.exe" "$TALVOREN_BUILD/soak" "${1:-30}"
