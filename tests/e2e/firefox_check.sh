#!/usr/bin/env bash
# Drags out of Firefox, as a user on a Linux desktop makes them: Debian's Firefox ESR shows a page
# from a loopback server, and its text reaches the square through Wine's bridge from X. A
# two-line Chinese paragraph must be saved as the service's reply to exactly that text, and a
# link as a shortcut named after the linked page's title.
# Usage: firefox_check.sh TALVOREN_EXE SERVICE_PROGRAM SCREENSHOT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"
start_x_drag_check firefox-esr "$@"
drag_page 48 40 300 '浏览器标题<br>浏览器正文' 'user-select: all;'
news_page 火狐新闻

start_firefox "http://127.0.0.1:$page_port/drag.html"
browser=$(wait_window '拖放' 900) || fail "Firefox never showed the page"
# Firefox opens at the screen's corner, over the square: moved aside, as a user would.
xdotool windowmove "$browser" 400 0
sleep 4  # the page is laid out and painted
# The page's top left corner: the window's, below Firefox's own bars.
read -r bx by _ _ < <(geometry "$browser")
page_x=$((bx + ${FIREFOX_PAGE_X:-0})) page_y=$((by + ${FIREFOX_PAGE_Y:-85}))
shot "$screens/firefox-page.png"

# The paragraph: one click selects it whole (it is marked so: a triple click would take one
# line of the two); the drag starts on its first line.
text_x=$((page_x + 120)) text_y=$((page_y + 70))
text_file="$save/浏览器标题.txt"
x_drag_until firefox-text "$text_file" "$text_x" "$text_y" "xdotool mousemove $text_x $text_y click 1"
shot "$screens/firefox-text-dropped.png"
expect_reply_bytes "$text_file" "浏览器标题浏览器正文" "Firefox's paragraph"
[ "$(find "$save" -name '*.txt' | wc -l)" -eq 1 ] || fail "Firefox's paragraph left more than one file: $(ls "$save")"
pass "a two-line paragraph dragged out of Firefox is saved as 浏览器标题.txt with the service's reply"

# The link: the selection goes first, so that the press starts a link drag.
xdotool mousemove "$((page_x + 600))" "$((page_y + 450))" click 1
sleep 0.5
url_file="$save/火狐新闻.url"
x_drag_until firefox-link "$url_file" "$((page_x + 150))" "$((page_y + 330))" ""
shot "$screens/firefox-link-dropped.png"
expect_shortcut "$url_file" "$link" "Firefox's link"
pass "a link dragged out of Firefox is saved as 火狐新闻.url"
