#!/usr/bin/env bash
# A 10 MB text dragged onto the square: the window keeps answering, the whole text reaches the
# service and its file, and the editor opened on it shows the text. Prints the process's resident
# memory before and after (a figure, not a check).
# Usage: large_drop_check.sh TALVOREN_EXE DRAGSOURCE_EXE SERVICE_PROGRAM SCREENSHOT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"
exe=$1 drag_source=$2 service=$3 screens=$4
mkdir -p "$screens"

start_capture_bench "$service" --max-body $((64 << 20))

# About 10 MB of GBK lines under a first line that names the file.
large_gbk_text "$work/text.gbk" 大段文字 10

cp "$exe" "$work/app/Talvoren.exe"
printf '[server]\r\nUpdateHost=127.0.0.1:%s\r\nRewritingServiceHost=127.0.0.1:%s\r\n' \
    "$service_port" "$service_port" >"$work/app/setdate.ini"
"$WINE" reg add "$save_key" /v Rizerad /d "Z:${save//\//\\}" /f >/dev/null 2>&1

launch "$work/app"
app_pid=$!
pids+=("$app_pid")
win=$(wait_square) || fail "the square never appeared"
expect_geometry "$win" "259 102 50 49" "the square is up"
# The loader becomes the Windows process itself, under the same process id; its resident memory
# is what the system gives it.
resident() { awk -v k="$1" '$1 == k":" {print $2 / 1024 " MB"}' "/proc/$app_pid/status"; }
echo "resident before the drop: $(resident VmRSS)"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

"$WINE" "$drag_source" --title dragsource --at 600,300 --size 120,80 --timeout 120 \
    "CF_TEXT=file:Z:${work//\//\\}\\text.gbk" >/dev/null 2>&1 &
source_pid=$!
pids+=("$source_pid")
wait_window '^dragsource$' 600 >/dev/null || fail "the drag source never appeared"
glide 660 340 284 127 10
glide 284 127 660 340 10
xdotool mousedown 1
glide 660 340 284 127 10
sleep 0.1
dropped=$(now_ms)
xdotool mouseup 1
wait_exit "$source_pid" 600 || fail "the drag never ended"
wait "$source_pid" && fail "the square did not take the drop" || true

# The window answers at once: a click expands the square.
click=$(now_ms)
xdotool mousemove 284 127 click 1
expect_geometry "$win" "259 102 273 49" "the square answers a click right after the drop"
echo "drop handed over after $((click - dropped)) ms; the click answered after $(($(now_ms) - click)) ms"

xdotool mousemove $((259 + 252)) $((102 + 29)) click 1  # 编辑
opened=$(now_ms)
expect_geometry "$win" "259 102 273 600" "编辑 opens the editor on the 10 MB capture"
echo "editor open after $(($(now_ms) - opened)) ms"
sleep 1
shot "$screens/large-drop-editor.png"

# Still answering while the editor fills: a click on the square collapses it.
xdotool mousemove 284 127 click 1
expect_geometry "$win" "259 102 50 49" "the square answers while the editor fills"

file="$save/大段文字.txt"
wait_file "$file" 1200 || fail "the 10 MB capture's file never appeared"
expected=$(($(stat -c %s "$work/text.gbk") - 2 * $(grep -c $'\r$' "$work/text.gbk") + 2))
for _ in $(seq 300); do [ "$(stat -c %s "$file")" -ge "$expected" ] && break; sleep 0.1; done
[ "$(stat -c %s "$file")" -eq "$expected" ] || fail "the file holds $(stat -c %s "$file") bytes, expected $expected"
tail -c 8 "$file" | iconv -f GBK -t UTF-8 | grep -q '全文完' || fail "the file does not end with the text's end"
pass "the whole text reached the service and its file ($expected bytes)"
echo "resident after: $(resident VmRSS), peak $(resident VmHWM)"
