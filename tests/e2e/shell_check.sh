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
expect_geometry "$win" "259 102 50 49" "collapsed square at its place"
shot "$screens/collapsed.png"

# A second start ends at once, silently, and shows no second window.
launch "$work"
second=$!
for _ in $(seq 100); do kill -0 "$second" 2>/dev/null || break; sleep 0.1; done
kill -0 "$second" 2>/dev/null && { stop_pid "$second"; fail "a second instance kept running"; }
wait "$second" || fail "the second instance did not end cleanly"
[ "$(xdotool search --onlyvisible --name '^Talvoren$' | wc -l)" -eq 1 ] || fail "a second window appeared"
pass "second start ended at once"

xdotool mousemove 284 127 click 1
expect_geometry "$win" "259 102 273 49" "a click expands"
sleep 0.3
shot "$screens/expanded.png"
xdotool mousemove 284 127 click 1
expect_geometry "$win" "259 102 50 49" "a second click collapses"

# A drag moves the square and does not toggle it.
xdotool mousemove 284 127 mousedown 1
for _ in 1 2 3 4 5; do xdotool mousemove_relative 20 10; sleep 0.1; done
xdotool mouseup 1
expect_geometry "$win" "359 152 50 49" "a drag moves without a toggle"

# The right button opens the menu (and toggles, as a press without a move does); the last
# entry is "退出".
xdotool mousemove 384 177 click 3
sleep 0.7
shot "$screens/menu.png"
xdotool key Up
sleep 0.2
xdotool key Return
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "退出 did not end the program"
wait "$app_pid" || fail "the program did not exit cleanly"
app_pid=
pass "退出 ends the program"
