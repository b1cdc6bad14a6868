#!/usr/bin/env bash
# Start-up times under Wine on the bench's display, medians of N runs:
#  - Talvoren, to its first window (under Wine: the no-speech box);
#  - Talvoren to the square after its start-up box (under Wine: no speech platform) has been
#    answered at once, with the version check against the reference service, a port that
#    refuses, a server that accepts and never answers, and an address that cannot be reached;
#    next to the minimal program's time plus the time the box took to answer, and next to the
#    minimal program that shows the same box (bench/startup/MinimalWindow.cpp, as MinimalBox);
# each with its ratio to its reference, started in turn with it.
# Usage: bench/startup/run.sh [runs]   (after the native and win64 builds)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs=${1:-10}
export TALVOREN_BUILD="$root/build/win64"
source "$root/scripts/bench-up.sh"
source "$root/tests/e2e/lib.sh"

bench_scratch
bench_up

service_port=$(free_port)
spawn "$root/build/native/service/talvoren-service" --bind 127.0.0.1 --port "$service_port" 2>/dev/null
silent_port=$(free_port)
spawn python3 - "$silent_port" <<'PY'
import socket, sys, time
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", int(sys.argv[1])))
server.listen(64)
held = []
while True:
    held.append(server.accept()[0])  # accepted, never answered
PY
cp "$root/build/win64/app/Talvoren.exe" "$root/build/win64/bench/startup/MinimalWindow.exe" \
    "$root/build/win64/bench/startup/MinimalBox.exe" "$work/"

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# Prints the milliseconds from the start of $1 until `$2` (a function of no arguments)
# succeeds, and the milliseconds the start-up box took from being seen to being gone (0 when
# none showed).
time_until() {
    local exe=$1 ready=$2 pid
    t0=$(now_ms) box_seen= box_gone=
    (cd "$work" && exec "$WINE" "$exe" >/dev/null 2>&1) &
    pid=$!
    until $ready; do
        [ $(($(now_ms) - t0)) -lt 20000 ] || { echo "FAIL: $exe: not ready in 20 s" >&2; exit 1; }
        sleep 0.005
    done
    echo $(($(now_ms) - t0)) $((${box_gone:-0} - ${box_seen:-0}))
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
    sleep 0.3  # let the process leave the wineserver before the next start
}

minimal_shown() { xdotool search --onlyvisible --name '^MinimalWindow$' >/dev/null 2>&1; }
talvoren_shown() { xdotool search --onlyvisible --name '^Talvoren$' >/dev/null 2>&1; }
# shown_past_box NAME, polled often: the program's square is there and its start-up box (any
# larger window of that name) has come and been answered with Enter at once, as a user who
# expects it would.
shown_past_box() {
    local square box
    find_square_and_box "$1"
    if [ -n "$box" ]; then
        box_seen=${box_seen:-$(now_ms)}
        xdotool windowfocus "$box" key Return 2>/dev/null || true
    fi
    [ -n "$box_seen" ] && [ -z "$box" ] && [ -n "$square" ] || return 1
    box_gone=$(now_ms)
}
# Under Wine Talvoren's box always comes: there is no speech platform.
square_shown() { shown_past_box Talvoren; }
minimal_box_shown() { shown_past_box MinimalBox; }

# settings PORT [ADDRESS]: both servers at ADDRESS (default loopback) on PORT.
settings() {
    local host=${2:-127.0.0.1}:$1
    set_settings "$work" "UpdateHost=$host" "RewritingServiceHost=$host"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# measure LABEL EXE READY [BOXED]: the median time, next to the median of the minimal program
# started in turn with it (so that both meet the same load), plus the median time the start-up
# box took to answer where one showed; with BOXED, also next to the minimal program that shows
# the same box, started in turn with them.
measure() {
    local label=$1 exe=$2 ready=$3 boxed=${4:-} times minimal with_box= ms box_ms reference
    time_until "$exe" "$ready" >/dev/null  # warm the prefix and the file cache
    [ -z "$boxed" ] || time_until MinimalBox.exe minimal_box_shown >/dev/null
    times= minimal=
    for _ in $(seq "$runs"); do
        minimal+="$(time_until MinimalWindow.exe minimal_shown | cut -d' ' -f1)"$'\n'
        [ -z "$boxed" ] ||
            with_box+="$(time_until MinimalBox.exe minimal_box_shown | cut -d' ' -f1)"$'\n'
        times+="$(time_until "$exe" "$ready")"$'\n'
    done
    ms=$(cut -d' ' -f1 <<<"${times%$'\n'}" | median)
    box_ms=$(cut -d' ' -f2 <<<"${times%$'\n'}" | median)
    reference=$(awk -v a="$(median <<<"${minimal%$'\n'}")" -v b="$box_ms" 'BEGIN {print a + b}')
    printf '%-54s median %6s ms, reference %6s ms: %5s x' "$label" "$ms" "$reference" \
        "$(ratio "$ms" "$reference")"
    if [ -n "$boxed" ]; then
        reference=$(median <<<"${with_box%$'\n'}")
        printf '; the minimal program with the same box %6s ms: %5s x' "$reference" \
            "$(ratio "$ms" "$reference")"
    fi
    echo
}

echo "($runs runs each; reference: the minimal program's median, started in turn with each,"
echo " plus the box's answer where one shows; for the square, also the minimal program that shows"
echo " the same system box on a thread once its window is up, answered the same way)"
settings "$service_port"
measure "Talvoren, to its first window" Talvoren.exe talvoren_shown
measure "Talvoren to the square, version check answered" Talvoren.exe square_shown boxed
settings "$(free_port)"  # nothing listens there: refused
measure "Talvoren to the square, update server refuses" Talvoren.exe square_shown boxed
settings "$silent_port"
measure "Talvoren to the square, update server never answers" Talvoren.exe square_shown boxed
settings 9 192.0.2.1  # a documentation address: nothing answers there
measure "Talvoren to the square, update server unreachable" Talvoren.exe square_shown boxed
