#!/usr/bin/env bash
# Start-up times under Wine on the bench's display, medians of N runs:
#  - a minimal Win32 window program, to its window;
#  - Talvoren, to its first window (under Wine: the box saying that there is no speech platform);
#  - Talvoren to the square, with the version check against the reference service and against
#    a server that accepts connections and never answers (the box answered at once).
# Usage: scripts/measure-startup.sh [runs]   (after the native and win64 builds)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs=${1:-10}
export TALVOREN_BUILD="$root/build/win64"
source "$root/scripts/bench-up.sh"
source "$root/tests/e2e/lib.sh"

work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
    bench_down
}
trap cleanup EXIT
bench_up

service_port=$(free_port)
"$root/build/native/service/talvoren-service" --bind 127.0.0.1 --port "$service_port" 2>/dev/null &
pids+=($!)
silent_port=$(free_port)
python3 - "$silent_port" <<'PY' &
import socket, sys, time
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", int(sys.argv[1])))
server.listen(64)
held = []
while True:
    held.append(server.accept()[0])  # accepted, never answered
PY
pids+=($!)
cp "$root/build/win64/app/Talvoren.exe" "$root/build/win64/bench/startup/MinimalWindow.exe" "$work/"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# Milliseconds from the start of $1 until `$2` (a function of no arguments) succeeds.
time_until() {
    local exe=$1 ready=$2 t0 pid
    t0=$(now_ms)
    (cd "$work" && exec "$WINE" "$exe" >/dev/null 2>&1) &
    pid=$!
    until $ready; do sleep 0.005; done
    echo $(($(now_ms) - t0))
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
    sleep 0.3  # let the process leave the wineserver before the next start
}

minimal_shown() { xdotool search --onlyvisible --name '^MinimalWindow$' >/dev/null 2>&1; }
talvoren_shown() { xdotool search --onlyvisible --name '^Talvoren$' >/dev/null 2>&1; }
square_shown() { wait_square 1 >/dev/null; }

settings() {
    printf '[server]\r\nUpdateHost=127.0.0.1:%s\r\nRewritingServiceHost=127.0.0.1:%s\r\n' "$1" "$1" >"$work/setdate.ini"
}

measure() {
    local label=$1 exe=$2 ready=$3
    time_until "$exe" "$ready" >/dev/null  # warm the prefix and the file cache
    printf '%-58s median %6s ms (%s runs)\n' "$label" \
        "$(for _ in $(seq "$runs"); do time_until "$exe" "$ready"; done | median)" "$runs"
}

settings "$service_port"
measure "minimal Win32 window program, to its window" MinimalWindow.exe minimal_shown
measure "Talvoren, to its first window" Talvoren.exe talvoren_shown
measure "Talvoren to the square, version check answered" Talvoren.exe square_shown
settings "$silent_port"
measure "Talvoren to the square, version check never answered" Talvoren.exe square_shown
