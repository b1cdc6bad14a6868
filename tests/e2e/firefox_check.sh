#!/usr/bin/env bash
# Drags out of Firefox, as a user on a Linux desktop makes them: Debian's Firefox ESR shows a page
# from a loopback server, and its text reaches the square through Wine's bridge from X. A
# two-line Chinese paragraph must be saved as the service's reply to exactly that text, and a
# link as a shortcut named after the linked page's title.
# Usage: firefox_check.sh TALVOREN_EXE SERVICE_PROGRAM SCREENSHOT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"
exe=$1 service=$2 screens=$3
mkdir -p "$screens"
command -v firefox-esr >/dev/null || fail "no firefox-esr (scripts/install-deps.sh installs it)"

start_capture_bench "$service"

serve_pages
# Large targets at fixed places, so that the pointer finds them whatever the browser's frame.
link="http://127.0.0.1:$page_port/news.html"
cat >"$pages/drag.html" <<HTML
<!DOCTYPE html><html><head><meta charset="utf-8"><title>拖放</title><style>
body { margin: 0; font-size: 48px; } p { margin: 0; }
#text { position: absolute; left: 20px; top: 40px; user-select: all; }
#link { position: absolute; left: 20px; top: 300px; }
</style></head><body>
<p id="text">浏览器标题<br>浏览器正文</p>
<a id="link" href="$link">打开新闻页面</a>
</body></html>
HTML
printf '<html><head><meta charset="utf-8"><title>火狐新闻</title></head><body>今日</body></html>' \
    >"$pages/news.html"
install_capture_app "$exe"

launch "$work/app"
pids+=($!)
wait_square >/dev/null || fail "the square never appeared"
square_x=284 square_y=127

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
expected=$(printf '[InternetShortcut]\r\nURL=%s\r\n' "$link" | od -An -tx1 | tr -d ' \n')
[ "$(file_hex "$url_file")" = "$expected" ] ||
    fail "Firefox's link: $(od -c "$url_file" | head), expected [InternetShortcut] and URL=$link"
pass "a link dragged out of Firefox is saved as 火狐新闻.url"
