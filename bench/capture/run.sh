#!/usr/bin/env bash
# Runs CaptureBench under Wine against the reference service on a free loopback port.
# Usage: bench/capture/run.sh [runs [KB...]]   (after native and win64 builds)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
export TALVOREN_BUILD="$root/build/win64"
source "$root/scripts/bench-up.sh"
source "$root/tests/e2e/lib.sh"
on_exit bench_down
port=$(free_port)
spawn "$root/build/native/service/talvoren-service" --bind 127.0.0.1 --port "$port" \
    --max-body $((64 << 20)) 2>/dev/null
bench_up
"$WINE" "$root/build/win64/bench/capture/CaptureBench.exe" "127.0.0.1:$port" "${1:-7}" "${@:2}" 2>/dev/null
