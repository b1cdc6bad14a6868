#!/usr/bin/env bash
# The editor opened on a 2 MB capture, and on a 5 MB file by "打开文本", used while it is still
# taking the text: what is saved is what the window shows. While it loads ("载入中") it takes no
# edits; once whole, typing at the start and deleting a line land in the saved file, undo brings
# the line back, and append mode after folding keeps the edits. (Replacing all 2 MB at once
# takes Wine's rich edit minutes.)
# Usage: editor_fill_check.sh TALVOREN_EXE DRAGSOURCE_EXE SERVICE_PROGRAM SCREENSHOT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"
start_large_text_check 编辑检查 2 "$@"

drop_on_square --timeout 120 "CF_TEXT=file:Z:${work//\//\\}\\text.gbk"
file="$save/编辑检查.txt"
wait_file "$file" 1200 || fail "the capture's file never appeared"
sleep 1

# What the file must hold: the text's lines, each ended by CR LF.
original="$work/original.gbk"
{ cat "$work/text.gbk"; printf '\r\n'; } >"$original"
same_as() { cmp -s "$file" "$1"; }
# What the file must hold once START is typed at the text's start.
started() { { printf 'START'; cat "$original"; } | cmp -s "$file" -; }
# Opens the editor (failing with $1 where it does not open) and clicks into its text.
into_editor() {
    open_editor "$1"
    click_in_square 130 200
}
type_start() { xdotool key ctrl+Home && xdotool type --delay 20 START; }
save_edit() { click_in_square 224 460; sleep 1; }  # 保存编辑
# Types START at the text's start and saves until the editor takes it (it refuses while it
# loads); $work/before-typing holds what was saved before the try that took.
type_start_until_taken() {
    for _ in $(seq 120); do
        into_editor "$1"
        cp "$file" "$work/before-typing"
        type_start
        save_edit
        head -c 5 "$file" | grep -q START && return 0
        sleep 1
    done
    fail "the editor never took the typing ($1)"
}

# Edits while the fill runs: refused, and the save right after holds the whole text.
into_editor "编辑 opens the editor on the 2 MB capture"
type_start
xdotool key shift+Down Delete ctrl+a && xdotool type --delay 20 NEW
shot "$screens/editor-fill-loading.png"
save_edit
same_as "$original" || fail "saved during the fill: $(head -c 40 "$file" | iconv -f GBK -t UTF-8 -c)"
pass "edits during the fill are refused; the save holds the whole text"

# Once whole, the edits land. Typed until the editor takes them, as a user would.
type_start_until_taken "the editor opens again"
started || fail "typing at the start is not what was saved"
pass "typed at the start, saved as shown"

into_editor "the editor opens on the typed text"
xdotool key ctrl+Home shift+Down Delete
save_edit
tail -n +2 "$original" | cmp -s "$file" - || fail "the deleted first line is not gone from the file"
pass "a deleted line is gone from the file"

# Undo brings the deleted line back.
into_editor "the editor opens on the shortened text"
xdotool key ctrl+z
save_edit
started || fail "undo did not bring the line back"
pass "undo brings the deleted line back"
shot "$screens/editor-fill-undone.png"
cp "$file" "$work/edited"

# Append mode, folded: the next drop is added to the edited text.
toggle_append
DRAG_WAIT=600 drag_once --timeout 120 "CF_TEXT=hex:$(gbk_hex '追加')" || true  # the file tells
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
open_editor "the editor opens for 打开文本"
click_in_square 192 580  # 打开文本
dialog=$(wait_window '^打开' 300) || fail "打开文本 showed no file dialog"
# The dialog drops keys while it still lists its folder: typed once it has settled.
sleep 2
xdotool windowfocus --sync "$dialog" type --delay 50 "Z:${work//\//\\}\\open.txt"
sleep 1
shot "$screens/editor-open-dialog.png"
xdotool key Return
for _ in $(seq 100); do is_shown "$dialog" || break; sleep 0.1; done
# Back from the dialog the window folds to the square, as after any of the program's boxes.
into_editor "the editor shows the opened file"
type_start
shot "$screens/editor-open-loading.png"
save_edit
same_as "$opened" || fail "saved while the opened file loads: $(head -c 40 "$file" | iconv -f GBK -t UTF-8 -c)"
pass "打开文本 on 5 MB: edits while it loads are refused; the save holds the whole file"

# The load may end halfway through the word: what was saved before the try that took counts.
type_start_until_taken "the editor opens on the opened file"
{ printf 'START'; cat "$work/before-typing"; } | cmp -s "$file" - ||
    fail "typing on the opened file is not what was saved"
pass "打开文本 on 5 MB: typed at the start once whole, saved as shown"
