#!/usr/bin/env bash
# The editor opened on a 2 MB capture, used while it is still taking the text: what is saved is
# what the window shows. While it loads ("载入中") it takes no edits; once whole, typing at the
# start and deleting a line land in the saved file, undo brings the line back, and append mode
# after folding keeps the edits. (Replacing all 2 MB at once takes Wine's rich edit minutes.)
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

# Edits while the fill runs: refused, and the save right after holds the whole text.
into_editor "编辑 opens the editor on the 2 MB capture"
type_start
xdotool key shift+Down Delete ctrl+a && xdotool type --delay 20 NEW
shot "$screens/editor-fill-loading.png"
save_edit
same_as "$original" || fail "saved during the fill: $(head -c 40 "$file" | iconv -f GBK -t UTF-8 -c)"
pass "edits during the fill are refused; the save holds the whole text"

# Once whole, the edits land. Typed until the editor takes them, as a user would.
taken=
for _ in $(seq 60); do
    into_editor "the editor opens again"
    type_start
    save_edit
    head -c 5 "$file" | grep -q START && { taken=1; break; }
    sleep 1
done
[ -n "$taken" ] || fail "the editor never took the typing"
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
