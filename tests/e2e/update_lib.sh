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
    # Where the system has no speech platform, a box says so once the loop runs; it is answered.
    # On a busy machine it can come after the square has stood quiet for a while: the
    # announcement waits for it, so it is looked for once more before the dialog is given up.
    launch_square "$app" || fail "the square did not show"
    dialog=$(wait_window '^软件升级$' 150) ||
        { wait_square >/dev/null && dialog=$(wait_window '^软件升级$' 300); } ||
        fail "the announcement did not open the update dialog"
    locate_update_dialog "$dialog"
}

# Answers the message box with this caption by a key, pressed again until the box has gone.
answer() {
    local box
    box=$(wait_window "^$1\$" "${3:-300}") || fail "no box '$1'; the program folder holds: $(ls "$app" | tr '\n' ' ')"
    for _ in $(seq 10); do
        press_in_box "$box" "$2"
        for _ in $(seq 10); do
            is_shown "$box" || return 0
            sleep 0.1
        done
    done
    fail "the box '$1' did not take the key $2"
}

# The hand-over shows the program's folder in the file manager. The window is closed by its
# close button so that it takes neither the keyboard nor the square's place from a later step.
close_program_folder() {
    local folder WINDOW X Y WIDTH HEIGHT SCREEN
    folder=$(wait_window "^$(basename "$app")\$" 300) || fail "the hand-over did not show the program's folder"
    eval "$(xdotool getwindowgeometry --shell "$folder")"
    for _ in $(seq 10); do
        xdotool mousemove $((X + WIDTH - 15)) $((Y + 12)) click 1
        sleep 0.5
        is_shown "$folder" || return 0
    done
    fail "the program's folder window did not close"
}
