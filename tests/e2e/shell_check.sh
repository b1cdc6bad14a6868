#!/usr/bin/env bash
# The floating square as a user meets it: where it appears, click to expand and collapse, drag
# to move, the menu, a second start, and "退出".
# Usage: shell_check.sh TALVOREN_EXE SCREENSHOT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"
exe=$1 screens=$2
mkdir -p "$screens"

start_copy "$exe"
win=$(wait_square) || fail "the square never appeared"
sleep 1.5  # the restore timer shows the pencil within two ticks
expect_geometry "$win" "$(at_square 50 49)" "collapsed square at its place"
shot "$screens/collapsed.png"

# A second start ends at once, silently, and shows no second window.
launch "$work"
second=$!
wait_exit "$second" 100 || { stop_pid "$second"; fail "a second instance kept running"; }
wait "$second" || fail "the second instance did not end cleanly"
[ "$(xdotool search --onlyvisible --name '^Talvoren$' | wc -l)" -eq 1 ] || fail "a second window appeared"
pass "second start ended at once"

xdotool mousemove $square_x $square_y click 1
expect_geometry "$win" "$(at_square 273 49)" "a click expands"
sleep 0.3
shot "$screens/expanded.png"
xdotool mousemove $square_x $square_y click 1
expect_geometry "$win" "$(at_square 50 49)" "a second click collapses"

# A drag moves the square and does not toggle it.
move_square $((square_left + 100)) $((square_top + 50)) "a drag moves without a toggle"

# The right button opens the menu (and toggles, as a press without a move does); the last
# entry is "退出".
xdotool mousemove $square_x $square_y click 3
sleep 0.7
shot "$screens/menu.png"
xdotool key Up
sleep 0.2
xdotool key Return
wait_exit "$app_pid" 100 || fail "退出 did not end the program"
wait "$app_pid" || fail "the program did not exit cleanly"
pass "退出 ends the program"
