#!/usr/bin/env bash
# A 10 MB text dragged onto the square: the window keeps answering, the whole text reaches the
# service and its file, and the editor opened on it shows the text. Prints the process's resident
# memory before and after (a figure, not a check).
# Usage: large_drop_check.sh TALVOREN_EXE DRAGSOURCE_EXE SERVICE_PROGRAM SCREENSHOT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"
# About 10 MB of GBK lines under a first line that names the file.
start_large_text_check 大段文字 10 "$@"
expect_geometry "$win" "$(at_square 50 49)" "the square is up"
# The loader becomes the Windows process itself, under the same process id; its resident memory
# is what the system gives it.
resident() { awk -v k="$1" '$1 == k":" {print $2 / 1024 " MB"}' "/proc/$app_pid/status"; }
echo "resident before the drop: $(resident VmRSS)"

DRAG_WAIT=600 drag_once --timeout 120 "CF_TEXT=file:Z:${work//\//\\}\\text.gbk" ||
    fail "the square did not take the drop"

# The window answers at once: a click expands the square.
click=$(now_ms)
xdotool mousemove $square_x $square_y click 1
expect_geometry "$win" "$(at_square 273 49)" "the square answers a click right after the drop"
echo "drop handed over after $((click - released_ms)) ms; the click answered after $(($(now_ms) - click)) ms"

click_in_square 252 29  # 编辑
opened=$(now_ms)
expect_geometry "$win" "$(at_square 273 600)" "编辑 opens the editor on the 10 MB capture"
echo "editor open after $(($(now_ms) - opened)) ms"
sleep 1
shot "$screens/large-drop-editor.png"

# Still answering while the editor fills: a click on the square collapses it.
xdotool mousemove $square_x $square_y click 1
expect_geometry "$win" "$(at_square 50 49)" "the square answers while the editor fills"

file="$save/大段文字.txt"
wait_file "$file" 1200 || fail "the 10 MB capture's file never appeared"
expected=$(($(stat -c %s "$work/text.gbk") - 2 * $(grep -c $'\r$' "$work/text.gbk") + 2))
for _ in $(seq 300); do [ "$(stat -c %s "$file")" -ge "$expected" ] && break; sleep 0.1; done
[ "$(stat -c %s "$file")" -eq "$expected" ] || fail "the file holds $(stat -c %s "$file") bytes, expected $expected"
tail -c 8 "$file" | iconv -f GBK -t UTF-8 | grep -q '全文完' || fail "the file does not end with the text's end"
pass "the whole text reached the service and its file ($expected bytes)"
echo "resident after: $(resident VmRSS), peak $(resident VmHWM)"
