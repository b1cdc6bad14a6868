#!/usr/bin/env bash
# Drags out of a real browser, as a user makes them: Debian's Chromium on the bench's display
# shows a page from a loopback server; a paragraph is selected and dragged onto the square, then
# a link. Both must end in their files, byte for byte, the text through the reference service.
# Usage: browser_check.sh TALVOREN_EXE SERVICE_PROGRAM SCREENSHOT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"
exe=$1 service=$2 screens=$3
mkdir -p "$screens"
command -v chromium >/dev/null || fail "no chromium (scripts/install-deps.sh installs it)"

start_capture_bench "$service"

serve_pages
# Large targets at fixed places, so that the pointer finds them whatever the browser's frame.
link="http://127.0.0.1:$page_port/news.html"
cat >"$pages/drag.html" <<EOF
<!DOCTYPE html><html><head><meta charset="utf-8"><title>拖放</title><style>
body { margin: 0; font-size: 56px; } p { margin: 0; }
#text { position: absolute; left: 20px; top: 100px; }
#link { position: absolute; left: 20px; top: 380px; }
</style></head><body>
<p id="text">繁體標題內容</p>
<a id="link" href="$link">打开新闻页面</a>
</body></html>
EOF
printf '<html><head><meta charset="utf-8"><title data-rh="true">\n  新闻 &amp; 今日\n</title></head><body>今日</body></html>' \
    >"$pages/news.html"
install_capture_app "$exe"

launch "$work/app"
pids+=($!)
wait_square >/dev/null || fail "the square never appeared"

# Loopback only: every other address goes to a proxy port where nobody listens.
chromium --no-sandbox --test-type --ozone-platform=x11 --disable-gpu \
    --proxy-server=http://127.0.0.1:9 --user-data-dir="$work/profile" --no-first-run \
    --no-default-browser-check --disable-extensions --window-position=400,0 \
    --window-size=860,700 --app="http://127.0.0.1:$page_port/drag.html" >"$work/chromium.log" 2>&1 &
pids+=($!)
browser=$(wait_window '拖放' 600) || fail "the browser never showed the page"
sleep 3  # the page is laid out and painted
read -r bx by _ _ < <(geometry "$browser")
text_x=$((bx + 120)) text_y=$((by + 135))
link_x=$((bx + 150)) link_y=$((by + 410))
shot "$screens/browser-page.png"

# Drags until `file` appears, at most three times: a busy machine can lose a drag's path.
drag_until() {
    local what=$1 file=$2 select=$3 x=$4 y=$5 attempt
    for attempt in 1 2 3; do
        [ "$select" = select ] && { xdotool mousemove "$x" "$y" click --repeat 3 --delay 120 1; sleep 0.6; }
        x_drag_to_square "$x" "$y"
        wait_file "$file" 100 && { echo "$what: landed on attempt $attempt"; return 0; }
        shot "$screens/browser-$what-missed-$attempt.png"
        echo "retrying the $what drag ($attempt)"
        xdotool mousemove "$bx" "$by"
        sleep 1
    done
    fail "$what: three drags from the browser did not land"
}

hex_file() { od -An -tx1 <"$1" | tr -d ' \n'; }

# The text: selected with a triple click, titled after itself, sent to the service, which
# answers in simplified characters.
text_file="$save/繁體標題內容.txt"
drag_until text "$text_file" select "$text_x" "$text_y"
shot "$screens/browser-text-dropped.png"
expected=$(printf '繁体标题内容\r\n' | iconv -f UTF-8 -t GBK | od -An -tx1 | tr -d ' \n')
for _ in $(seq 30); do [ "$(hex_file "$text_file")" = "$expected" ] && break; sleep 0.1; done
[ "$(hex_file "$text_file")" = "$expected" ] ||
    fail "the browser's text: file holds $(hex_file "$text_file"), expected $expected"
pass "a paragraph dragged out of Chromium is saved with the service's reply"

# The link: named after the page's title (spread over lines, with a reference and attributes).
xdotool mousemove "$bx" "$by" click 1  # the selection goes, so the press starts a link drag
sleep 0.5
url_file="$save/新闻 & 今日.url"
drag_until link "$url_file" "" "$link_x" "$link_y"
shot "$screens/browser-link-dropped.png"
expected=$(printf '[InternetShortcut]\r\nURL=%s\r\n' "$link" | od -An -tx1 | tr -d ' \n')
[ "$(hex_file "$url_file")" = "$expected" ] ||
    fail "the browser's link: $(od -c "$url_file" | head), expected [InternetShortcut] and URL=$link"
pass "a link dragged out of Chromium is saved as 新闻 & 今日.url"
