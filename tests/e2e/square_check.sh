#!/usr/bin/env bash
# The program's first sight, for a build whose every start is slow (the 32-bit one, emulated):
# one start shows the 50x49 square at its place with its pencil drawn, and "退出" ends it.
# Usage: square_check.sh TALVOREN_EXE SCREENSHOT
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"
exe=$1 screenshot=$2
screens=$(dirname "$screenshot")
mkdir -p "$screens"

start_copy "$exe"
# A start takes a minute or more under the emulator. The start-up box (no speech platform under
# Wine) is left open: the window shows beside it, and the version check, whose WinHTTP look-up
# faults in 32-bit Wine under the emulator, waits for it.
for _ in $(seq 3000); do
    find_square_and_box
    [ -z "$square" ] || break
    sleep 0.1
done
win=$square
[ -n "$win" ] || fail "the square never appeared"
sleep 5  # the restore timer shows the pencil within two ticks, slower here
expect_geometry "$win" "$(at_square 50 49)" "collapsed square at its place"
shot "$screenshot"

# The pencil on its white ground: a blank or unpainted square holds one colour.
colours=$(convert "$screenshot" -crop "50x49+$square_left+$square_top" +repage -format %k info:)
[ "$colours" -gt 2 ] || fail "the square shows $colours colours, not its pencil"
pass "the square shows its pencil ($colours colours)"

wait_uncovered "$win" $square_x $square_y
choose_last_menu_entry $square_x $square_y  # 退出
wait_exit "$app_pid" 1200 || fail "退出 did not end the program"
wait "$app_pid" || fail "the program did not exit cleanly"
pass "退出 ends the program"
