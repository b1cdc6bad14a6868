#!/usr/bin/env bash
# Drags out of a real browser, as a user makes them: Debian's Chromium on the bench's display
# shows a page from a loopback server; a paragraph is selected and dragged onto the square, then
# a link. Both must end in their files, byte for byte, the text through the reference service.
# Usage: browser_check.sh TALVOREN_EXE SERVICE_PROGRAM SCREENSHOT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"
start_x_drag_check chromium "$@"
drag_page 56 100 380 繁體標題內容
news_page $'\n  新闻 &amp; 今日\n' 'data-rh="true"'

# Loopback only: every other address goes to a proxy port where nobody listens.
spawn chromium --no-sandbox --test-type --ozone-platform=x11 --disable-gpu \
    --proxy-server=http://127.0.0.1:9 --user-data-dir="$work/profile" --no-first-run \
    --no-default-browser-check --disable-extensions --window-position=400,0 \
    --window-size=860,700 --app="http://127.0.0.1:$page_port/drag.html" >"$work/chromium.log" 2>&1
browser=$(wait_window '拖放' 600) || fail "the browser never showed the page"
sleep 3  # the page is laid out and painted
read -r bx by _ _ < <(geometry "$browser")
text_x=$((bx + 120)) text_y=$((by + 135))
link_x=$((bx + 150)) link_y=$((by + 410))
shot "$screens/browser-page.png"

# The text: selected with a triple click, titled after itself, sent to the service, which
# answers in simplified characters. Each try starts from the window's corner.
text_file="$save/繁體標題內容.txt"
x_drag_until browser-text "$text_file" "$text_x" "$text_y" \
    "xdotool mousemove $bx $by; xdotool mousemove $text_x $text_y click --repeat 3 --delay 120 1"
shot "$screens/browser-text-dropped.png"
expect_reply_bytes "$text_file" 繁体标题内容 "the browser's text"
pass "a paragraph dragged out of Chromium is saved with the service's reply"

# The link: named after the page's title (spread over lines, with a reference and attributes).
xdotool mousemove "$bx" "$by" click 1  # the selection goes, so the press starts a link drag
sleep 0.5
url_file="$save/新闻 & 今日.url"
x_drag_until browser-link "$url_file" "$link_x" "$link_y" "xdotool mousemove $bx $by"
shot "$screens/browser-link-dropped.png"
expect_shortcut "$url_file" "$link" "the browser's link"
pass "a link dragged out of Chromium is saved as 新闻 & 今日.url"
