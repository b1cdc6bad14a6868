#!/usr/bin/env bash
# A soak of the real program under Wine. For MINUTES (default 30; the round under way finishes),
# rounds of mixed captures by real drags: texts from 100 bytes to 1 MB, GBK and Unicode-only,
# titles met again (the overwrite question, answered Yes and No), links to fast pages, redirects,
# stalling pages and endless downloads, drops in append mode. Faults come on a schedule: the
# rewriting service killed and started again, the update host refusing, stalling and serving an
# endless body, the save folder read-only for a while. The user's steps come between them: the
# editor opened and closed, a rename, a save from the editor, the update dialog opened and closed.
#
# At the end every capture is accounted for in the save folder (bench/soak/ledger.py: rewritten
# or kept unrewritten, none lost, none garbled, nothing unexpected), and the program's counters
# are printed beside their values at the start, taken after a warm-up of one of each step. Fails
# (exit 1) on a file lost, garbled or unexpected, on a counter grown beyond its bound below, and
# on any fault the program reported on Wine's error channel.
# Usage: soak.sh TALVOREN_EXE DRAGSOURCE_EXE SERVICE_PROGRAM COUNTERS_EXE OUT_DIR [MINUTES]
# (on the bench's display, as bench/soak/run.sh and tests/e2e/soak_check.sh set it up); OUT_DIR
# gets soak-samples.csv (the counters after every round) and any failure's screenshot.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/tests/e2e/lib.sh"
exe=$1 drag_source=$2 service=$3 counters_exe=$4 screens=$5 minutes=${6:-30}
mkdir -p "$screens"

# How far a counter may grow from the start. The working set holds what Wine's heap keeps after
# the largest texts (the start is taken after one 1 MB capture shown in the editor); threads
# allow one of Wine's pool threads still lingering; descriptors, a socket or file of a worker
# that is just ending.
bound_working_set_mb=48
bound_threads=2
bound_descriptors=6
bound_windows=0

start_capture_bench "$service"
texts="$work/texts"
ledger="$work/ledger.json"
mkdir -p "$texts" "$work/files"
L() { python3 "$here/ledger.py" "$ledger" "$@"; }
L init "$save" "$texts"

# The save folder made read-only; as root, only the immutable flag keeps a writer out.
set_read_only() {
    if [ "$(id -u)" = 0 ]; then
        chattr "$([ "$1" = on ] && echo + || echo -)i" "$save"
    else
        chmod "$([ "$1" = on ] && echo a-w || echo u+w)" "$save"
    fi
}
writable_again() { set_read_only off 2>/dev/null || true; }
on_exit writable_again

wait_port "$service_port" || fail "the reference service did not start"
# The texts come from characters that the rewriting leaves as they are: a rewritten file is the
# text without its line breaks. The service is asked once to be sure.
L identity-sample "$work/sample.txt" 200000
curl -sf --data-urlencode "text@$work/sample.txt" "http://127.0.0.1:$service_port/drelmont.php" |
    cmp -s - <(iconv -f UTF-8 -t GBK "$work/sample.txt") ||
    fail "the service's rewriting changes the soak's texts: they cannot be checked"

spawn python3 "$root/web/tests/scripted_server.py" --ports-file "$work/page-ports" >/dev/null 2>&1
for _ in $(seq 100); do [ -s "$work/page-ports" ] && break; sleep 0.1; done
read -r page_port _ <"$work/page-ports" || fail "the page server did not start"

# The update host: the updater tests' scripted server on a port of our own, so that it can go
# and come back where the program looks for it.
update_port=$(free_port)
version=$(sed -n 's/^set(TALVOREN_VERSION \([0-9.]*\))/\1/p' "$root/cmake/Version.cmake")
put() {
    local path=$1 body=$2 option args=()
    shift 2
    for option in "$@"; do args+=(--data-urlencode "$option"); done
    curl -sf -G --data-urlencode "path=$path" --data-urlencode "body=$body" "${args[@]}" \
        "http://127.0.0.1:$update_port/_control/put" >/dev/null
}
start_update_host() {
    rm -f "$work/update-ports"
    spawn python3 "$here/update_host.py" --port "$update_port" --files "$work/files" \
        --ports-file "$work/update-ports" >/dev/null 2>&1
    update_pid=$!
    for _ in $(seq 100); do [ -s "$work/update-ports" ] && break; sleep 0.1; done
    # The version document names the program's own version: no announcement at start.
    put /drelmont/setxml.asp "<?xml version=\"1.0\"?><v><banben>$version</banben></v>" ||
        fail "the update host did not start"
}
start_update_host
# A list without its signature: the dialog refuses it and says so in its status bar.
unsigned_list=$'[p0]\r\nName=soak.zip\r\nDate=2099-1-1\r\nSize=1 KB\r\nnote=\r\nURL=http://127.0.0.1/soak.zip\r\n'

install_capture_app "$exe"
server_settings "$work/app" "$update_port" "$service_port"
app_path="Z:${work//\//\\}\\app\\Talvoren.exe"
launch_square "$work/app" || fail "the square never appeared"
win=$square
expect_geometry "$win" "$(at_square 50 49)" "the square is up"
# Out of the way of the balloons, which Wine shows under its tray, over the square's first place:
# every drop would wait for the last capture's balloon to go.
move_square 420 102
tray=$(wait_window '^Wine System Tray$') || fail "no tray window"
tray_x=13 tray_y=32
# "下载附加功能": the third entry of the square's menu, 27 pixels a row.
update_entry_y=65

# --- the steps ---

next_id=0
new_id() { next_id=$((next_id + 1)); id=$next_id; }
windows_path() { echo "Z:${1//\//\\}"; }
percent() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1"; }

# drop_text gbk|utf-8 BYTES [TITLE]: a new text ($id, $title) dragged onto the square, as CF_TEXT
# (GBK) or as CF_UNICODETEXT alone (the way Chromium offers text).
drop_text() {
    new_id
    title=$(L make-text "$id" "$2" "$1" ${3:+"$3"})
    local format=CF_TEXT
    [ "$1" = gbk ] || format=CF_UNICODETEXT
    drop_on_square "$format=file:$(windows_path "$texts/$id.drop")" "${@:4}"
}
capture_text() { drop_text "$@"; L text "$id"; }

# link_url fast|redirect|stalling|endless|endless-untitled: a page's URL ($url) and the title that
# names its shortcut ($link_title; "-": none comes in time, the URL names it).
link_url() {
    link_title="soak链接$id"
    local base="http://127.0.0.1:$page_port" body
    body=$(percent "<html><head><title>$link_title</title></head><body>soak</body></html>")
    case $1 in
    fast) url="$base/page?n=$id&body=$body" ;;
    redirect) url="$base/moved?hops=2&n=$id&body=$body" ;;
    stalling) url="$base/slow?stall=5000&n=$id" link_title=- ;;
    endless) url="$base/download?endless=1&n=$id&body=$body" ;;
    endless-untitled) url="$base/stream?endless=1&trickle=200&n=$id" link_title=- ;;
    esac
}
capture_link() {
    new_id
    link_url "$1"
    drop_on_square "UniformResourceLocator=text:$url"
    L "${2:-link}" "$url" "$link_title"
}

# A browser's drop: the selected text, then its link.
capture_text_then_link() {
    new_id
    link_url fast
    drop_text gbk 300 "" "UniformResourceLocator=text:$url"
    L text "$id"
    L link "$url" "$link_title"
}

# Waits until the save folder holds what every capture so far should have left.
settle() { L check 120 || fail "the save folder does not hold what the captures left"; }

expect_collapsed() { expect_geometry "$win" "$(at_square 50 49)" "$1"; }
expand() {
    click_square
    expect_geometry "$win" "$(at_square 273 49)" "$1"
}
open_editor() {
    expand "$1"
    click_uncovered $((square_left + 252)) $((square_top + 29))  # 编辑
    expect_geometry "$win" "$(at_square 273 600)" "$1: 编辑 opens the editor"
}
# Replaces the title box's text by typing.
type_title() {
    keys Home shift+End
    xdotool type --delay 20 "$1"
}

editor_step() {
    open_editor "the editor on the last capture"
    sleep 1
    click_square
    expect_collapsed "the editor folds back to the square"
}

# A text's title met again: the overwrite question, answered Yes (the file is replaced) or No
# (nothing is written; the editor opens on the dropped text).
overwrite_step() {
    capture_text gbk 500
    settle
    local again=$title answer=y drop_pid question
    [ "$1" = yes ] || answer=n
    new_id
    L make-text "$id" 900 gbk "$again" >/dev/null
    drop_on_square "CF_TEXT=file:$(windows_path "$texts/$id.drop")" &
    drop_pid=$!
    question=$(wait_window '^提问$' 150) || fail "no overwrite question for $again"
    for _ in $(seq 10); do
        press_in_box "$question" "$answer"
        sleep 0.3
        is_shown "$question" || break
    done
    wait "$drop_pid" || fail "the drop of $again did not end"
    if [ "$1" = yes ]; then
        L text "$id" --overwrite
    else
        L no "$id"
        expect_geometry "$win" "$(at_square 273 485)" "No opens the editor at 273 x 485"
        click_square
        expect_collapsed "and the editor folds back"
    fi
}

rename_step() {
    capture_text gbk 400
    settle
    expand "a rename"
    type_title "soakrenamed$id"
    xdotool key Return
    expect_collapsed "a rename collapses the window"
    L rename "soakrenamed$id"
}

editor_save_step() {
    capture_text gbk 600
    settle
    open_editor "a save from the editor"
    click_uncovered $((square_left + 140)) $((square_top + 9))  # the title box
    type_title "soakedited$id"
    click_uncovered $((square_left + 176 + 48)) $((square_top + 448 + 12))  # 保存编辑
    expect_collapsed "保存编辑 collapses the window"
    L editor-save "soakedited$id"
}

append_step() {
    capture_text gbk 300
    settle
    toggle_append
    drop_text gbk 200
    L append "$id"
    drop_text utf-8 200
    L append "$id"
    settle
    toggle_append
}

# The rewriting service killed while a large text may still be on its way, texts dropped while
# it is gone (kept unrewritten), then started again on its port.
service_fault_step() {
    capture_text gbk 200000
    kill -9 "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
    capture_text gbk 1500
    capture_text utf-8 700
    capture_link fast
    settle
    start_service
    wait_port "$service_port" || fail "the reference service did not start again"
}

# The save folder read-only for a while: a rename is refused (the window stays open), drops are
# refused; nothing may appear once it is writable again.
read_only_step() {
    capture_text gbk 300
    settle
    set_read_only on
    expand "a rename in a read-only folder"
    type_title "soakrefused$id"
    xdotool key Return
    sleep 1
    expect_geometry "$win" "$(at_square 273 49)" "a refused rename leaves the window open"
    click_square
    expect_collapsed "and it collapses on a click"
    L refused-rename
    drop_text gbk 300
    L refused-text "$id"
    capture_link fast refused-link
    drop_text utf-8 300
    L refused-text "$id"
    sleep 3
    set_read_only off
}

# "下载附加功能" from the tray icon's menu; prints the update dialog's window. Under Wine the menu
# was often up too late to be seen, or seen by no search: the entry's place is clicked once the
# menu has had time to come, and what counts is the dialog.
open_update_dialog_from_tray() {
    local attempt dialog
    for attempt in 1 2 3 4 5 6; do
        wait_uncovered "$tray" $tray_x $tray_y
        xdotool mousemove $tray_x $tray_y click 3
        sleep 2
        xdotool mousemove $((tray_x + 57)) $((tray_y + update_entry_y)) click 1
        dialog=$(wait_window '^软件升级$' 100) && { echo "$dialog"; return 0; }
        echo "no update dialog after the menu ($attempt)" >&2
        xdotool key Escape
    done
    return 1
}

# The update dialog opened from the tray's menu, a check against the update host in the given
# state, and the dialog closed while the check may still wait.
update_step() {
    case $1 in
    listed) put /drelmont/update.htm "$unsigned_list" ;;
    stalling) put /drelmont/update.htm "$unsigned_list" part=0 hold=1 ;;
    endless) put /drelmont/update.htm "$(printf 'x%.0s' $(seq 4096))" endless=1 ;;
    refusing) stop_pid "$update_pid" ;;
    esac
    local dialog
    dialog=$(open_update_dialog_from_tray) || fail "下载附加功能 did not open the update dialog ($1)"
    locate_update_dialog "$dialog"
    check_button
    sleep 2
    close_button
    for _ in $(seq 100); do is_shown "$dialog" || break; sleep 0.1; done
    ! is_shown "$dialog" || fail "the update dialog did not close ($1)"
    expect_collapsed "the square is back after the update dialog ($1)"
    [ "$1" != refusing ] || start_update_host
}

# --- counters ---

declare -A counter
# Reads the program's counters into $counter: the Windows helper's (working set, threads,
# handles, GDI and USER objects, windows; "-" where the platform keeps none) and the Wine
# process's open descriptors.
read_counters() {
    local line pair
    line=$("$WINE" "$counters_exe" "$app_path" 2>/dev/null | tr -d '\r') ||
        fail "no counters of the program: $line"
    for pair in $line; do counter[${pair%%=*}]=${pair#*=}; done
    counter[descriptors]=$(ls "/proc/$app_pid/fd" | wc -l)
    counter[faults]=$({
        swallowed_faults "$wine_errors"
        grep -a "Unhandled exception" "$wine_errors" || true
    } | wc -l)
    counter[captures]=$(L made)
}
samples="$screens/soak-samples.csv"
sample() {
    read_counters
    [ -s "$samples" ] || echo "seconds,round,captures,working_set_kb,peak_kb,threads,descriptors,handles,gdi,user,windows,faults" >"$samples"
    echo "$(($(date +%s) - started)),$1,${counter[captures]},${counter[working_set_kb]},${counter[peak_kb]},${counter[threads]},${counter[descriptors]},${counter[handles]},${counter[gdi]},${counter[user]},${counter[windows]},${counter[faults]}" >>"$samples"
}

# --- the run ---

# Runs one step, its start logged with the time into the run. Once the time is up, the steps
# left of a round after the first are skipped.
step() {
    [ "$round" -le 1 ] || [ "$(date +%s)" -lt "$deadline" ] || return 0
    echo "[$(($(date +%s) - started)) s] $*"
    "$@"
}

started=$(date +%s)
deadline=$((started + minutes * 60))
round=0
rm -f "$samples"
# The warm-up: one of each kind of step the counters could first grow by, the largest text shown
# in the editor among them; then the editor back on a small text, as at the end.
step capture_text gbk 1048576
step editor_step
step capture_link fast
step update_step listed
step capture_text gbk 100
settle
sleep 5
sample 0
declare -A start
for key in "${!counter[@]}"; do start[$key]=${counter[$key]}; done

while :; do
    round=$((round + 1))
    step capture_text gbk 100
    step capture_link fast
    step capture_text utf-8 3000
    step capture_link redirect
    step capture_text gbk 30000
    step capture_text_then_link
    step capture_link stalling
    step capture_text utf-8 200000
    step capture_link endless
    step capture_text "$([ $((round % 2)) = 1 ] && echo utf-8 || echo gbk)" 1048576
    step editor_step
    step capture_link endless-untitled
    step overwrite_step yes
    step update_step listed
    step overwrite_step no
    step rename_step
    step update_step stalling
    step append_step
    step service_fault_step
    step update_step refusing
    step editor_save_step
    step read_only_step
    step update_step endless
    settle
    sample "$round"
    echo "round $round: $(L made) captures, working set ${counter[working_set_kb]} KB, threads ${counter[threads]}, descriptors ${counter[descriptors]}"
    [ "$(date +%s)" -lt "$deadline" ] || break
done

# The end: the editor back on a small text, every worker done; Wine's pool threads and a worker's
# last descriptors may take some seconds to go.
capture_text gbk 100
settle
kill -0 "$app_pid" 2>/dev/null || fail "the program ended during the soak"
for _ in $(seq 30); do
    read_counters
    [ "${counter[threads]}" -le $((start[threads] + bound_threads)) ] &&
        [ "${counter[descriptors]}" -le $((start[descriptors] + bound_descriptors)) ] && break
    sleep 2
done
sample end

# --- the account ---

failed=0
row() { printf '  %-40s %14s %14s   %s\n' "$@"; }
# bounded NAME KEY BOUND [SCALE]: the counter's start and end, failing when it grew beyond BOUND.
bounded() {
    local name=$1 key=$2 bound=$3 scale=${4:-1} from=${start[$2]} to=${counter[$2]}
    if [ "$from" = - ] || [ "$to" = - ]; then
        row "$name" "not counted" "not counted" "(the platform keeps no such count)"
        return 0
    fi
    local verdict="bound +$bound"
    if [ $(((to - from) / scale)) -gt "$bound" ]; then
        verdict="$verdict: GREW BEYOND IT"
        failed=1
    fi
    if [ "$scale" = 1 ]; then
        row "$name" "$from" "$to" "$verdict"
    else
        row "$name" "$((from / scale))" "$((to / scale))" "$verdict"
    fi
}
echo
echo "soak: $minutes minutes asked, $round rounds in $((($(date +%s) - started) / 60)) minutes"
row "" start end ""
row "captures made" 0 "${counter[captures]}" ""
L summary >"$work/summary" || failed=1
sed -n 's/^files found: 0 -> \([0-9]*\).*/\1/p' "$work/summary" | while read -r files; do
    row "files found" 0 "$files" "every capture accounted for, see below"
done
bounded "working set (MB)" working_set_kb $bound_working_set_mb 1024
row "peak working set (MB)" $((start[peak_kb] / 1024)) $((counter[peak_kb] / 1024)) ""
bounded "threads" threads $bound_threads
bounded "handles" handles 0
bounded "open descriptors of the Wine process" descriptors $bound_descriptors
bounded "GDI objects" gdi 0
bounded "USER objects" user 0
bounded "windows (top-level and child)" windows $bound_windows
bounded "faults on Wine's error channel" faults 0
cat "$work/summary"
echo "counters after every round: $samples"
if [ "${counter[faults]}" -gt 0 ]; then
    swallowed_faults "$wine_errors" | head -n 5
    grep -a "Unhandled exception" "$wine_errors" | head -n 5 || true
fi
[ "$failed" = 0 ] || fail "the soak found a lost or garbled capture or a counter beyond its bound"
pass "soak: ${counter[captures]} captures, nothing lost, every counter within its bound"
