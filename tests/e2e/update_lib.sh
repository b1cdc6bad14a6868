# The update checks' common steps, sourced after lib.sh: the arguments, a work folder whose
# processes end with the check, and the program in its folder "$app" with its update dialog.
# Usage of a check: CHECK TALVOREN_EXE NEW_EXE SERVICE_PROGRAM SCREENSHOT_DIR
exe=$1 new_exe=$2 service=$3 screens=$4
mkdir -p "$screens"
[ -x "$service" ] || fail "no reference service at $service (build the native preset first)"

start_work
app="$work/app"

# Starts Talvoren from its own folder (the hand-over acts on the current directory) and waits
# for the update dialog that the announcement opens.
open_update_dialog() {
    (cd "$app" && exec "$WINE" Talvoren.exe >/dev/null 2>&1) &
    app_pid=$!
    pids+=("$app_pid")
    # Where the system has no speech platform, a box says so once the loop runs; it is answered.
    wait_square >/dev/null || fail "the square did not show"
    dialog=$(wait_window '^软件升级$' 300) || fail "the announcement did not open the update dialog"
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    # The client area is 429 x 347, framed alike on the left, right and bottom.
    local frame=$(((WIDTH - 429) / 2))
    client_x=$((X + frame))
    client_y=$((Y + HEIGHT - 347 - frame))
}

press() { xdotool mousemove $((client_x + $1)) $((client_y + $2)) click 1; }
check_button() { press 61 308; }
download_button() { press 157 308; }
close_button() { press 349 308; }

# Answers the message box with this caption by a key.
answer() {
    local box
    box=$(wait_window "^$1\$" "${3:-300}") || fail "no box '$1'; the program folder holds: $(ls "$app" | tr '\n' ' ')"
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    xdotool key "$2"
}
