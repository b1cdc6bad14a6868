#!/usr/bin/env bash
# Start-up times under Wine on the bench's display, medians of N runs:
#  - a minimal Win32 window program, to its window;
#  - Talvoren, to its first window (under Wine: the box saying that there is no speech platform);
#  - Talvoren to the square (the box answered at once), with the version check against the
#    reference service, a port that refuses, a server that accepts and never answers, and an
#    address that cannot be reached;
# each with its ratio to the minimal program's time, measured in the same run.
# Usage: scripts/measure-startup.sh [runs]   (after the native and win64 builds)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs=${1:-10}
export TALVOREN_BUILD="$root/build/win64"
source "$root/scripts/bench-up.sh"
source "$root/tests/e2e/lib.sh"

bench_scratch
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
# Polled often: the square is there; any other window of ours (the no-speech box) is answered
# with Enter at once, as a user who expects it would.
square_shown() {
    local id WINDOW X Y WIDTH HEIGHT SCREEN
    for id in $(xdotool search --onlyvisible --name '^Talvoren$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
        if [ "$WIDTH" -le 50 ] && [ "$HEIGHT" -le 49 ]; then return 0; fi
        xdotool windowfocus "$id" key Return 2>/dev/null || true
    done
    return 1
}

# settings PORT [ADDRESS]: both servers at ADDRESS (default loopback) on PORT.
settings() {
    local host=${2:-127.0.0.1}:$1
    printf '[server]\r\nUpdateHost=%s\r\nRewritingServiceHost=%s\r\n' "$host" "$host" >"$work/setdate.ini"
}

reference_ms=
measure() {
    local label=$1 exe=$2 ready=$3 ms
    time_until "$exe" "$ready" >/dev/null  # warm the prefix and the file cache
    ms=$(for _ in $(seq "$runs"); do time_until "$exe" "$ready"; done | median)
    reference_ms=${reference_ms:-$ms}
    printf '%-58s median %6s ms (%s runs), %5s x the minimal program\n' "$label" "$ms" "$runs" \
        "$(awk -v a="$ms" -v b="$reference_ms" 'BEGIN {printf "%.2f", a / b}')"
}

settings "$service_port"
measure "minimal Win32 window program, to its window" MinimalWindow.exe minimal_shown
measure "Talvoren, to its first window" Talvoren.exe talvoren_shown
measure "Talvoren to the square, version check answered" Talvoren.exe square_shown
settings "$(free_port)"  # nothing listens there: refused
measure "Talvoren to the square, update server refuses" Talvoren.exe square_shown
settings "$silent_port"
measure "Talvoren to the square, update server never answers" Talvoren.exe square_shown
settings 9 192.0.2.1  # a documentation address: nothing answers there
measure "Talvoren to the square, update server unreachable" Talvoren.exe square_shown
