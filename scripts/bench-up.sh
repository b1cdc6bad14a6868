# The Wine test bench: an X display (Xvfb when none is set), the private Wine prefix and one
# persistent wineserver. Sourced; `bench_down` stops exactly what `bench_up` started.
_here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=wine-env.sh
source "$_here/wine-env.sh"

_bench_pids=()
# The command prefix that keeps a process on CPU $BENCH_CPU, when that is set before this file
# is sourced (see bench/web/run.sh); the bench's wineserver runs so.
bench_on_cpu=(${BENCH_CPU:+taskset -c "$BENCH_CPU"})
_bench_own_display=

_free_display() {
    local n=90
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    echo ":$n"
}

bench_up() {
    if [ -z "${DISPLAY:-}" ]; then
        export DISPLAY="$(_free_display)"
        Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
        _bench_pids+=($!)
        _bench_own_display=1
        for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    fi
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        "$WINE64" wineboot -i >/dev/null 2>&1 || true
        # Without a window manager, Wine would wait for one on every hide; let windows be ours.
        "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
        "$(dirname "$WINE")/wineserver" -w
    fi
    "${bench_on_cpu[@]}" "$(dirname "$WINE")/wineserver" -f -p >/dev/null 2>&1 &
    _bench_pids+=($!)
    sleep 0.5
}

bench_down() {
    local pid
    # Wine's helpers (the desktop with its tray among them) would outlive the server and keep
    # their windows on the display.
    "$(dirname "$WINE")/wineserver" -k >/dev/null 2>&1 || true
    for ((i = ${#_bench_pids[@]} - 1; i >= 0; i--)); do
        pid=${_bench_pids[$i]}
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
    _bench_pids=()
    # A later bench_up starts its own display again.
    [ -z "$_bench_own_display" ] || unset DISPLAY
    _bench_own_display=
}

# For the measuring scripts, which source tests/e2e/lib.sh as well: its work folder $work
# (start_work), and at the end the bench comes down after all that they started.
bench_scratch() {
    on_exit bench_down
    start_work
}
