#!/usr/bin/env bash
# The editor opened on a 2 MB capture, used while it is still taking the text: what is saved is
# what the window shows. While it loads ("载入中") it takes no edits; once whole, typing at the
# start and deleting a line land in the saved file, undo brings the line back, and append mode
# after folding keeps the edits. (Replacing all 2 MB at once takes Wine's rich edit minutes.)
# Usage: editor_fill_check.sh TALVOREN_EXE DRAGSOURCE_EXE SERVICE_PROGRAM SCREENSHOT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"
exe=$1 drag_source=$2 service=$3 screens=$4
mkdir -p "$screens"

start_capture_bench "$service" --max-body $((64 << 20))
large_gbk_text "$work/text.gbk" 编辑检查 2
install_capture_app "$exe"
launch "$work/app"
app_pid=$!
pids+=("$app_pid")
win=$(wait_square) || fail "the square never appeared"

drop_on_square --timeout 120 "CF_TEXT=file:Z:${work//\//\\}\\text.gbk"
file="$save/编辑检查.txt"
wait_file "$file" 1200 || fail "the capture's file never appeared"
sleep 1

# What the file must hold: the text's lines, each ended by CR LF.
original="$work/original.gbk"
{ cat "$work/text.gbk"; printf '\r\n'; } >"$original"
same_as() { cmp -s "$file" "$1"; }
click_square() { xdotool mousemove 284 127 click 1; sleep 0.3; }
open_editor() {
    click_square
    xdotool mousemove $((259 + 252)) $((102 + 29)) click 1  # 编辑
    expect_geometry "$win" "259 102 273 600" "$1"
}
in_editor() { xdotool mousemove $((259 + 130)) $((102 + 200)) click 1; }
save_edit() { xdotool mousemove $((259 + 224)) $((102 + 460)) click 1; sleep 1; }

# Edits while the fill runs: refused, and the save right after holds the whole text.
open_editor "编辑 opens the editor on the 2 MB capture"
in_editor
xdotool key ctrl+Home && xdotool type --delay 20 START
xdotool key shift+Down Delete ctrl+a && xdotool type --delay 20 NEW
shot "$screens/editor-fill-loading.png"
save_edit
same_as "$original" || fail "saved during the fill: $(head -c 40 "$file" | iconv -f GBK -t UTF-8 -c)"
pass "edits during the fill are refused; the save holds the whole text"

# Once whole, the edits land. Typed until the editor takes them, as a user would.
taken=
for _ in $(seq 60); do
    open_editor "the editor opens again"
    in_editor
    xdotool key ctrl+Home && xdotool type --delay 20 START
    save_edit
    head -c 5 "$file" | grep -q START && { taken=1; break; }
    sleep 1
done
[ -n "$taken" ] || fail "the editor never took the typing"
{ printf 'START'; cat "$original"; } | cmp -s "$file" - || fail "typing at the start is not what was saved"
pass "typed at the start, saved as shown"

open_editor "the editor opens on the typed text"
in_editor
xdotool key ctrl+Home shift+Down Delete
save_edit
tail -n +2 "$original" | cmp -s "$file" - || fail "the deleted first line is not gone from the file"
pass "a deleted line is gone from the file"

# Undo brings the deleted line back.
open_editor "the editor opens on the shortened text"
in_editor
xdotool key ctrl+z
save_edit
{ printf 'START'; cat "$original"; } | cmp -s "$file" - || fail "undo did not bring the line back"
pass "undo brings the deleted line back"
shot "$screens/editor-fill-undone.png"
cp "$file" "$work/edited"

# Append mode, folded: the next drop is added to the edited text.
click_square
xdotool key Tab Tab Tab Tab Tab space
click_square
"$WINE" "$drag_source" --title dragsource --at 600,300 --size 120,80 --timeout 120 \
    "CF_TEXT=hex:$(gbk_hex '追加')" >/dev/null 2>&1 &
source_pid=$!
pids+=("$source_pid")
wait_window '^dragsource$' 600 >/dev/null || fail "the drag source never appeared"
glide 660 340 284 127 10
glide 284 127 660 340 10
xdotool mousedown 1
glide 660 340 284 127 10
sleep 0.1
xdotool mouseup 1
wait_exit "$source_pid" 600 || fail "the second drag never ended"
expected="$work/appended"
{ head -c -2 "$work/edited"; printf '追加' | iconv -f UTF-8 -t GBK; printf '\r\n'; } >"$expected"
for _ in $(seq 300); do same_as "$expected" && break; sleep 0.2; done
same_as "$expected" || fail "append mode lost the edits: $(head -c 40 "$file" | iconv -f GBK -t UTF-8 -c)"
pass "append mode after folding keeps the edits"

# "打开文本" on a 5 MB file: while it loads the editor takes no edits and a save holds the file
# whole; once whole, typing lands in the save.
large_gbk_text "$work/open.txt" 打开检查 5
opened="$work/opened"
{ cat "$work/open.txt"; printf '\r\n'; } >"$opened"
wait_uncovered "$win" 284 127
open_editor "the editor opens for 打开文本"
xdotool mousemove $((259 + 192)) $((102 + 580)) click 1  # 打开文本
dialog=$(wait_window '^打开' 300) || fail "打开文本 showed no file dialog"
# The dialog drops keys while it still lists its folder: typed once it has settled.
sleep 2
xdotool windowfocus --sync "$dialog" type --delay 50 "Z:${work//\//\\}\\open.txt"
sleep 1
shot "$screens/editor-open-dialog.png"
xdotool key Return
for _ in $(seq 100); do is_shown "$dialog" || break; sleep 0.1; done
# Back from the dialog the window folds to the square, as after any of the program's boxes.
wait_uncovered "$win" 284 127
open_editor "the editor shows the opened file"
in_editor
xdotool key ctrl+Home && xdotool type --delay 20 START
shot "$screens/editor-open-loading.png"
save_edit
same_as "$opened" || fail "saved while the opened file loads: $(head -c 40 "$file" | iconv -f GBK -t UTF-8 -c)"
pass "打开文本 on 5 MB: edits while it loads are refused; the save holds the whole file"

# The load may end halfway through a word: what was saved before the word counts.
taken=
for _ in $(seq 120); do
    wait_uncovered "$win" 284 127
    open_editor "the editor opens on the opened file"
    cp "$file" "$work/before-typing"
    in_editor
    xdotool key ctrl+Home && xdotool type --delay 20 START
    save_edit
    head -c 5 "$file" | grep -q START && { taken=1; break; }
    sleep 1
done
[ -n "$taken" ] || fail "the editor never took typing on the opened file"
{ printf 'START'; cat "$work/before-typing"; } | cmp -s "$file" - ||
    fail "typing on the opened file is not what was saved"
pass "打开文本 on 5 MB: typed at the start once whole, saved as shown"
