#!/usr/bin/env bash
# Measures, under Wine on the bench's display, the time from process start until the window is
# visible: Talvoren's square next to a minimal Win32 window program. Prints the median of N runs.
# Usage: scripts/measure-startup.sh [runs]   (after a win64 build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs=${1:-10}
export TALVOREN_BUILD="$root/build/win64"
source "$root/scripts/bench-up.sh"
trap bench_down EXIT
bench_up

# Milliseconds from start until a visible window named $2 exists.
time_to_window() {
    local exe=$1 name=$2 t0 t1 pid
    t0=$(date +%s%N)
    "$WINE" "$exe" >/dev/null 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --name "$name" >/dev/null 2>&1; do sleep 0.005; done
    t1=$(date +%s%N)
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
    sleep 0.3  # let the process leave the wineserver before the next start
    echo $(((t1 - t0) / 1000000))
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

work=$(mktemp -d)
trap 'rm -rf "$work"; bench_down' EXIT
cp "$root/build/win64/app/Talvoren.exe" "$root/build/win64/bench/startup/MinimalWindow.exe" "$work/"
for exe in MinimalWindow Talvoren; do
    time_to_window "$work/$exe.exe" "^$exe\$" >/dev/null  # warm the prefix and the file cache
    ms=$(for _ in $(seq "$runs"); do time_to_window "$work/$exe.exe" "^$exe\$"; done | median)
    printf '%-14s median %s ms from process start to a visible window (%s runs)\n' "$exe" "$ms" "$runs"
done
