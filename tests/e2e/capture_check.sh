#!/usr/bin/env bash
# The capture roads as a user walks them: drags from another program onto the square, with the
# reference service and a page server on the loopback address, files checked on disk.
# Usage: capture_check.sh TALVOREN_EXE DRAGSOURCE_EXE SERVICE_PROGRAM SCREENSHOT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"
exe=$1 drag_source=$2 service=$3 screens=$4
mkdir -p "$screens"

start_capture_bench "$service"

news_page 新闻
serve_pages
install_capture_app "$exe"

# Wine stores Windows file names on Linux in UTF-8.
name() { printf '%s' "$1"; }

# The service's reply for a text, as the file holds it: GBK, each line ended by CR LF.
expect_reply_file() {
    local file=$1 text=$2 what=$3
    wait_file "$save/$file" 150 || fail "$what: $file never appeared"
    expect_reply_bytes "$save/$file" "$text" "$what"
    pass "$what"
}

launch_app "$work/app"

# Where the system has no speech platform (as under Wine) the start-up box is open at first:
# a drop meanwhile is captured.
start_box() {
    local square box
    for _ in $(seq 300); do
        find_square_and_box
        [ -z "$box" ] || { echo "$box"; return 0; }
        sleep 0.1
    done
    return 1
}
if box=$(start_box); then
    drop_on_square "CF_TEXT=hex:$(gbk_hex $'启动时\r\n正文')"
    expect_reply_file "$(name 启动时).txt" "启动时正文" "a drop while the start-up box is open is captured"
    xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
else
    echo "no start-up box (this system has a speech platform)"
fi
win=$(wait_square) || fail "the square never appeared"
expect_geometry "$win" "$(at_square 50 49)" "the square is up"

# Wine's own tray window (there is no other under Xvfb) holds the icon at its top left.
tray_x=13 tray_y=32
tray=$(wait_window '^Wine System Tray$') || fail "no tray window"
wait_uncovered "$tray" $tray_x $tray_y
xdotool mousemove $tray_x $tray_y click 1
expect_geometry "$win" "$(at_square 273 49)" "the first left click on the tray icon expands"
click_square
expect_geometry "$win" "$(at_square 50 49)" "and the square collapses again"

drop_on_square "CF_TEXT=hex:$(gbk_hex $'标题\r\n正文')"
expect_reply_file "$(name 标题).txt" "标题正文" "GBK text saved as 标题.txt with the service's reply"

drop_on_square "CF_UNICODETEXT=hex:$(utf8_hex $'繁體標題\r\n內容')" "CF_TEXT=hex:$(utf8_hex $'繁體標題\r\n內容')"
expect_reply_file "$(name 繁體標題).txt" "繁体标题内容" "a Chromium-style drop keeps its Chinese title"

drop_on_square "CF_TEXT=hex:$(gbk_hex '看新闻')" "UniformResourceLocator=text:http://127.0.0.1:$page_port/news.html"
expect_reply_file "$(name 看新闻).txt" "看新闻" "a browser's text-then-link drop saves the text"
wait_file "$save/$(name 新闻).url" 150 || fail "the link's shortcut never appeared"
expect_shortcut "$save/$(name 新闻).url" "http://127.0.0.1:$page_port/news.html" 新闻.url
pass "the link became 新闻.url with its two lines"

drop_on_square "UniformResourceLocator=text:http://127.0.0.1:1/x?y=1"
wait_file "$save/http127.0.0.11xy=1.url" 150 || fail "an unreachable page's shortcut is not named after its URL"
pass "an unreachable page names its shortcut after the URL"

# The same text again: the overwrite question, answered No.
drop_on_square "CF_TEXT=hex:$(gbk_hex $'标题\r\n正文')" &
drop_pid=$!
question=$(wait_window '^提问$' 150) || fail "no overwrite question"
before=$(od -An -tx1 <"$save/$(name 标题).txt")
xdotool windowfocus --sync "$question" 2>/dev/null || true
xdotool key n
wait "$drop_pid"
expect_geometry "$win" "$(at_square 273 485)" "No opens the editor at 273 x 485"
[ "$(od -An -tx1 <"$save/$(name 标题).txt")" = "$before" ] || fail "No still wrote the file"
pass "No writes nothing"
sleep 0.3
shot "$screens/capture-editor-485.png"

# Rename through the title box and Enter.
click_square  # collapse
click_square  # expand, the title box has the focus
expect_geometry "$win" "$(at_square 273 49)" "expanded with the capture shown"
shot "$screens/capture-expanded.png"
keys End $(printf 'BackSpace %.0s' $(seq 10))
xdotool type --delay 30 renamed
xdotool key Return
wait_file "$save/renamed.txt" 50 || fail "the rename did not happen: $(ls "$save")"
[ ! -e "$save/$(name 标题).txt" ] || fail "the old name is still there"
expect_geometry "$win" "$(at_square 50 49)" "a rename collapses the window"
pass "rename by Enter"

# The full editor.
open_editor "编辑 opens the editor with the speech controls"
sleep 0.3
shot "$screens/capture-editor.png"
click_square

toggle_append
drop_on_square "CF_TEXT=hex:$(gbk_hex '追加')"
expect_reply_bytes "$save/renamed.txt" $'标题\r\n正文追加' "append mode did not replace renamed.txt with the gathered text"
pass "append mode gathers the text into the current file"
toggle_append

# Read-only mode: "只朗读" in the expanded view. Nothing is saved, whatever the voice does.
click_square
click_in_square 62 32
click_square
count_before=$(ls "$save" | wc -l)
drop_on_square "CF_TEXT=hex:$(gbk_hex $'只听不存\r\n内容')"
sleep 2
[ "$(ls "$save" | wc -l)" = "$count_before" ] || fail "read-only mode saved a file"
pass "read-only mode saves nothing"
click_square
click_in_square 62 32
click_square

# Two hundred drops in quick succession: two hundred files, no crash, no thread or handle left
# behind. Wine's handle count of a process is a stub (always 0): the process's open
# descriptors stand for its handles (files, sockets, events and threads all hold one).
counts() { echo "$(ls /proc/"$app_pid"/task | wc -l) $(ls /proc/"$app_pid"/fd | wc -l)"; }
read -r threads_before handles_before <<<"$(counts)"
# A drag that landed but did not report back is not made again: its file would be there. On a
# busy machine the file may take seconds; a drag made again too soon asks the overwrite question.
# A drag made again moves slower: a loaded machine can miss the hover of a quick one.
for i in $(seq 200); do
    for attempt in 1 2 3; do
        STEPS=$((5 * attempt)) drag_once "CF_TEXT=text:batch$i" && break
        wait_file "$save/batch$i.txt" 100 && break
        [ "$attempt" -lt 3 ] || fail "batch$i: three drags in a row did not land"
    done
done
for i in $(seq 200); do wait_file "$save/batch$i.txt" 100 || fail "batch$i.txt never appeared"; done
kill -0 "$app_pid" || fail "the program died under two hundred drops"
# Wine's own pool threads linger a few seconds after their last work.
for _ in $(seq 60); do
    read -r threads_after handles_after <<<"$(counts)"
    [ "$threads_after" -le "$threads_before" ] && [ "$handles_after" -le "$handles_before" ] && break
    sleep 0.5
done
echo "threads before: $threads_before, after: $threads_after; descriptors before: $handles_before, after: $handles_after"
[ "$threads_after" -le "$threads_before" ] || fail "threads before: $threads_before, after: $threads_after"
[ "$handles_after" -le "$handles_before" ] || fail "descriptors before: $handles_before, after: $handles_after"
pass "two hundred drops, two hundred files, no thread or handle left"

# The service stopped in the middle of the run: every dropped text still ends up in a file,
# the ones it cannot rewrite as dropped.
drop_on_square "CF_TEXT=hex:$(gbk_hex $'服务还在\r\n内容')"
expect_reply_file "$(name 服务还在).txt" "服务还在内容" "a text saved while the service runs"
stop_pid "$service_pid"
drop_on_square "CF_TEXT=hex:$(gbk_hex $'服务停了\r\n内容')"
wait_file "$save/$(name 服务停了).txt" 150 || fail "a text dropped without the service was lost"
expect_reply_bytes "$save/$(name 服务停了).txt" $'服务停了\r\n内容' "the text kept without the service is not as dropped"
kill -0 "$app_pid" || fail "the program died when the service was gone"
click_square
expect_geometry "$win" "$(at_square 273 49)" "the program still answers"
click_square
pass "service down: the text is kept as dropped, the program goes on"

# "退出" from the tray menu while the overwrite question is open: once the question is
# answered the program ends cleanly, with nothing half-written.
before=$(od -An -tx1 <"$save/$(name 服务停了).txt")
drop_on_square "CF_TEXT=hex:$(gbk_hex $'服务停了\r\n内容')" &
drop_pid=$!
question=$(wait_window '^提问$' 150) || fail "no overwrite question"
wait_uncovered "$tray" $tray_x $tray_y
choose_last_menu_entry $tray_x $tray_y  # 退出
sleep 0.5
shot "$screens/capture-exit-during-question.png"
eval "$(xdotool getwindowgeometry --shell "$question")"
xdotool mousemove $((X + 60)) $((Y + 65)) click 1  # 是
wait "$drop_pid" || true
wait_exit "$app_pid" 100 || fail "the program did not end after 退出 and the answer"
wait "$app_pid" || fail "the program did not end cleanly"
ls "$save" | grep -q '\.tmp$' && fail "a temporary file was left: $(ls "$save" | grep '\.tmp$')"
after=$(od -An -tx1 <"$save/$(name 服务停了).txt")
[ "$after" = "$before" ] || fail "the file changed although the program ended: $after"
pass "退出 while the question is open ends the program cleanly"
