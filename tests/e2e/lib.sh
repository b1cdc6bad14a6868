# Helpers for the user-level checks: they drive the real program under Wine with xdotool, as a
# user would. Sourced by the check scripts; needs the bench's DISPLAY and Wine environment.

fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

# Waits until a visible window whose name matches the pattern exists; prints its id.
wait_window() {
    local pattern=$1 tries=${2:-100} id
    for _ in $(seq "$tries"); do
        id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

# "X Y W H" of a window.
geometry() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "$X $Y $WIDTH $HEIGHT"
}

# Polls until the window's geometry equals the expected "X Y W H", or fails with what it saw.
expect_geometry() {
    local id=$1 expected=$2 what=$3 seen
    for _ in $(seq 30); do
        seen=$(geometry "$id")
        [ "$seen" = "$expected" ] && { pass "$what ($seen)"; return 0; }
        sleep 0.1
    done
    fail "$what: expected '$expected', saw '$seen'"
}

shot() { import -window root "$1"; }

# Ends a process we started, if it is still there.
stop_pid() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
