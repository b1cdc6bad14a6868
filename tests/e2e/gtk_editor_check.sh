#!/usr/bin/env bash
# A drag of selected text out of a GTK text editor (Debian's Mousepad), as a user on a Linux
# desktop makes it: the text reaches the square through Wine's bridge from X, and the file holds
# the service's reply to exactly the selected text.
# Usage: gtk_editor_check.sh TALVOREN_EXE SERVICE_PROGRAM SCREENSHOT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"
start_x_drag_check mousepad "$@"

printf '编辑器标题\n编辑器正文\n' >"$work/note.txt"
# The editor with settings of its own and no session bus: nothing a user's earlier session left
# (a restore question, an encoding dialog) comes first.
spawn env -u DBUS_SESSION_BUS_ADDRESS GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
    XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
    mousepad --disable-server --encoding=UTF-8 "$work/note.txt" >"$work/mousepad.log" 2>&1
editor=$(wait_window 'note\.txt' 900) || fail "the editor never showed the file"
# It opens at the screen's corner, over the square: moved aside, as a user would.
xdotool windowmove "$editor" 400 200
sleep 2
read -r ex ey _ _ < <(geometry "$editor")
shot "$screens/gtk-editor.png"

# Both lines selected with the keyboard, the drag starts on the first.
text_file="$save/编辑器标题.txt"
x_drag_until gtk-editor-text "$text_file" "$((ex + 40))" "$((ey + 63))" \
    "xdotool windowfocus --sync $editor key ctrl+a"
shot "$screens/gtk-editor-text-dropped.png"
expect_reply_bytes "$text_file" "编辑器标题编辑器正文" "the editor's selection"
[ "$(find "$save" -name '*.txt' | wc -l)" -eq 1 ] || fail "the editor's text left more than one file: $(ls "$save")"
pass "two lines dragged out of a GTK editor are saved as 编辑器标题.txt with the service's reply"
