#!/usr/bin/env bash
# Runs LinkBench under Wine against the web client's scripted server on a free loopback port.
# Usage: bench/link/run.sh [runs]   (after the win64 build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
export TALVOREN_BUILD="$root/build/win64"
source "$root/scripts/bench-up.sh"
source "$root/tests/e2e/lib.sh"
bench_scratch
spawn python3 "$root/web/tests/scripted_server.py" --ports-file "$work/ports" >/dev/null 2>&1
for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.1; done
read -r port _ < "$work/ports"
bench_up
"$WINE" "$root/build/win64/bench/link/LinkBench.exe" "127.0.0.1:$port" "${1:-5}" 2>/dev/null
