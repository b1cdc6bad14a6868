#!/usr/bin/env bash
# Real system drags under Wine: DragSource offers formats in a given order; DropProbe's window,
# registered through the component, must receive one event per served format, in that order.
# Usage: real_drag.sh DRAGSOURCE_EXE DROPPROBE_EXE   (needs the bench's DISPLAY and Wine)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/tests/e2e/lib.sh"
source "$root/scripts/wine-env.sh"
drag_source=$1 drop_probe=$2

start_work

# check NAME EXPECTED_EVENTS PROBE_OPTIONS -- SOURCE_FORMATS...
# EXPECTED_EVENTS: the probe's lines, separated by ";".
check() {
    local name=$1 expected=$2 probe_options=$3
    shift 4
    "$WINE" "$drop_probe" --title "probe-$name" --at 500,300 --size 200,150 $probe_options \
        >"$work/$name.probe" 2>/dev/null &
    local probe=$!
    on_exit stop_job "$probe"
    wait_window "^probe-$name\$" 300 >/dev/null || fail "$name: the drop window never appeared"
    "$WINE" "$drag_source" --title "source-$name" --at 100,100 --size 120,80 "$@" \
        >"$work/$name.source" 2>/dev/null &
    local source=$!
    on_exit stop_job "$source"
    wait_window "^source-$name\$" 300 >/dev/null || fail "$name: the drag source never appeared"

    drag_path 160 140 600 375 12 0.2  # from the source onto the drop window

    # DoDragDrop returns after the target's Drop: once the source ends, every event is out.
    wait_exit "$source" 300 || fail "$name: the drag never ended"
    local seen
    seen=$(tr -d '\r' <"$work/$name.probe" | tr '\n' ';' | sed 's/;$//')
    [ "$seen" = "$expected" ] || fail "$name: expected '$expected', got '$seen' (source: $(cat "$work/$name.source"))"
    grep -q '^drop effect=' "$work/$name.source" || fail "$name: the source saw no drop: $(cat "$work/$name.source")"
    stop_pid "$probe"
    pass "$name: $seen"
}

# Text then a link, as a browser lists them: the text, then the URL, which ends the drop.
check text-then-url "text $(utf8_hex 'hello world');url $(utf8_hex 'http://example.com/a')" "" -- \
    "CF_TEXT=text:hello world" "UniformResourceLocator=text:http://example.com/a" "CF_TEXT=text:never"

# A Chromium-style pair: UTF-8 bytes in CF_TEXT, the right text in CF_UNICODETEXT. The text
# arrives in GBK. The registration was first on another window and moved to this one.
utf8=$(utf8_hex '标题正文')
gbk=$(gbk_hex '标题正文')
check chromium-pair "text $gbk" "--moved" -- "CF_UNICODETEXT=hex:$utf8" "CF_TEXT=hex:$utf8"

# GBK text from a file, alone in CF_TEXT, arrives unchanged; the one-blank HTML format between
# it and the link is not served. (Wine shows the Unix root as drive Z:.)
printf '%s' '标题正文' | iconv -f UTF-8 -t GBK >"$work/gbk.txt"
check gbk-file "text $gbk;url $(utf8_hex 'http://a.cn/')" "" -- \
    "CF_TEXT=file:Z:$work/gbk.txt" "HTML Format=text:<b>x</b>" "UniformResourceLocator=text:http://a.cn/"
