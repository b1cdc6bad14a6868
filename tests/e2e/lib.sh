# Helpers for the user-level checks: they drive the real program under Wine with xdotool, as a
# user would. Sourced by the check scripts; needs the bench's DISPLAY and Wine environment.
# shellcheck source=../../scripts/wine-faults.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-faults.sh"

# --- What a script undoes when it ends ---

# on_exit COMMAND [ARGUMENT...]: run when the script ends, the last registered first. One EXIT
# trap runs them all, so that scripts register here instead of setting traps that replace each
# other. A command that fails makes the script fail.
_on_exit=()
on_exit() {
    local command
    printf -v command '%q ' "$@"
    _on_exit+=("$command")
    trap _run_on_exit EXIT
}
_run_on_exit() {
    local status=$? i
    for ((i = ${#_on_exit[@]} - 1; i >= 0; i--)); do
        eval "${_on_exit[$i]}" || [ "$status" -ne 0 ] || status=1
    done
    _on_exit=()
    exit "$status"
}

# Ends a process we started, if it is still there.
stop_pid() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# True while process $1 is still listed as this script's job: one already waited for is not, and
# its number may belong to another process by now.
is_job() { [[ $'\n'"$(jobs -p)"$'\n' == *$'\n'"$1"$'\n'* ]]; }
# stop_pid for a job of this script only; stop_group for the whole process group that spawn made.
stop_job() { ! is_job "$1" || stop_pid "$1"; }
# Ends process $1, started by another (a hand-over's script), if it still runs Talvoren.exe: by the
# script's end its number may be another process's.
stop_program() {
    ! grep -qa 'Talvoren\.exe' "/proc/$1/cmdline" 2>/dev/null || kill "$1" 2>/dev/null || true
}
stop_group() {
    is_job "$1" || return 0
    kill -- "-$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# Starts a program in the background in a process group of its own ($! is its process); the
# whole group ends with the script: a browser's helpers too, or what a launcher such as
# dbus-run-session started. Not for Wine's programs: the first one starts Wine's lasting helpers
# (the desktop with its tray) in its group.
spawn() {
    set -m
    "$@" &
    set +m
    on_exit stop_group "$!"
}

# A work folder ($work) that goes when the script ends, or with a folder $1, that folder made
# afresh and kept for its logs. The script fails at its end where a program that it started
# faulted unseen (no_hidden_faults).
start_work() {
    on_exit no_hidden_faults
    if [ -n "${1:-}" ]; then
        work=$1
        rm -rf "$work"
        mkdir -p "$work"
    else
        work=$(mktemp -d)
        on_exit rm -rf "$work"
    fi
}

# A failure names the visible windows and, where the check keeps screenshots in $screens, leaves
# one of the screen as it was.
fail() {
    echo "FAIL: $*" >&2
    local id
    # Unnamed windows too: a balloon, a tooltip or a menu may be what stood in the way.
    for id in $(shown_windows); do
        echo "  window $id '$(xdotool getwindowname "$id" 2>/dev/null)' $(geometry "$id" 2>/dev/null)" >&2
    done
    if [ -n "${screens:-}" ]; then
        import -window root "$screens/failure-$(basename "$0" .sh).png" 2>/dev/null &&
            echo "  screen: $screens/failure-$(basename "$0" .sh).png" >&2
    fi
    exit 1
}
pass() { echo "ok: $*"; }

# Waits until a visible window whose name matches the pattern exists; prints its id.
wait_window() {
    local pattern=$1 tries=${2:-100} id
    for _ in $(seq "$tries"); do
        # A window that goes while xdotool walks the list makes it fail: one more look then.
        id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

# Sets $square and $box to the shown windows captioned $1 (default Talvoren): the square, or the
# box that says at start-up that the system has no speech platform (as under Wine), which is
# larger. Either is empty where none shows.
find_square_and_box() {
    local id shape WINDOW X Y WIDTH HEIGHT SCREEN
    square= box=
    for id in $(xdotool search --onlyvisible --name "^${1:-Talvoren}\$" 2>/dev/null); do
        shape=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null) || continue
        eval "$shape"
        if [ "$WIDTH" -le 50 ] && [ "$HEIGHT" -le 49 ]; then square=$id; else box=$id; fi
    done
}

# Waits for the program's square after a start and prints its id. The start-up box comes right
# after the square shows, while the rest of the window is made: it is answered with Enter. The
# square counts once no box has come for three seconds. With a process $2, gives up as soon as
# that process has ended.
wait_square() {
    local tries=${1:-300} watched=${2:-} seen= square box quiet=0
    for _ in $(seq "$tries"); do
        [ -z "$watched" ] || is_running "$watched" || return 1
        find_square_and_box
        [ -z "$square" ] || seen=$square
        if [ -n "$box" ]; then
            press_in_box "$box" Return
            quiet=0
            sleep 0.5
            continue
        fi
        if [ -n "$seen" ]; then
            quiet=$((quiet + 1))
            [ "$quiet" -ge 30 ] && { echo "$seen"; return 0; }
        fi
        sleep 0.1
    done
    return 1
}

# Presses a key in a box. A click on its top edge first makes it the foreground window: a key
# goes to Wine's foreground window, which another program's window may have taken meanwhile.
press_in_box() {
    local WINDOW X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null)" || return 0
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 2)) click 1 2>/dev/null || true
    xdotool windowfocus --sync "$1" key "$2" 2>/dev/null || true
}

# The ids of every shown window, one a line. A search fails whenever a window goes meanwhile:
# what it found is taken as it is, and the caller looks again.
shown_windows() { xdotool search --onlyvisible --name '' 2>/dev/null || true; }

# Waits up to 30 s until no visible window stacked above window $1 holds the point ($2, $3).
# Wine's balloons, shown near its tray window for some seconds, can lie over the square or the
# tray icon; a window stacked below (a file manager left open, say) does not count.
# xwininfo lists the root's children top-most first.
wait_uncovered() {
    local target=$1 px=$2 py=$3 visible covered id w h x y
    for _ in $(seq 150); do
        visible=" $(shown_windows | tr '\n' ' ') "
        covered=
        while read -r id w h x y; do
            [ "$((id))" = "$target" ] && break
            case "$visible" in *" $((id)) "*) ;; *) continue ;; esac
            [ "$w" -ge 1280 ] && continue  # the root
            [ "$x" -le "$px" ] && [ $((x + w)) -gt "$px" ] && [ "$y" -le "$py" ] &&
                [ $((y + h)) -gt "$py" ] && covered=1
        done < <(xwininfo -root -children |
            sed -n 's/^ *\(0x[0-9a-f]*\) .* \([0-9]*\)x\([0-9]*\)+\(-\{0,1\}[0-9]*\)+\(-\{0,1\}[0-9]*\)  .*/\1 \2 \3 \4 \5/p')
        [ -z "$covered" ] && return 0
        sleep 0.2
    done
}

# True while the window exists and is shown. One question about one window: a search of all
# windows fails whenever any of them goes meanwhile.
is_shown() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# Right-clicks the point ($1, $2) until a new window with its top left corner there (the popup
# menu) shows, and clicks the menu's last entry. Under Wine a menu opened on the button going
# down was sometimes not seen after the click, and an emulated program may take seconds to open
# it; the tray icon's tooltip, which also comes up at the pointer, is not taken for it.
choose_last_menu_entry() { choose_menu_entry "$1" "$2" -10; }

# The same for the entry $3 pixels below the menu's top edge (a negative $3: above its bottom),
# with $menu_attempts right clicks at most (default 3).
choose_menu_entry() {
    local before menu id attempt WINDOW X Y WIDTH HEIGHT SCREEN
    for attempt in $(seq "${menu_attempts:-3}"); do
        before=" $(shown_windows | tr '\n' ' ') "
        xdotool mousemove "$1" "$2" click 3
        menu=
        for _ in $(seq 300); do
            for id in $(shown_windows); do
                case "$before" in *" $id "*) continue ;; esac
                eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
                [ $((X - $1)) -ge -3 ] && [ $((X - $1)) -le 3 ] && [ $((Y - $2)) -ge -3 ] &&
                    [ $((Y - $2)) -le 3 ] && menu=$id
            done
            [ -n "$menu" ] && break
            sleep 0.1
        done
        [ -n "$menu" ] || { echo "no menu after a right click ($attempt)"; continue; }
        sleep 0.5
        eval "$(xdotool getwindowgeometry --shell "$menu")"
        local y=$(($3 < 0 ? Y + HEIGHT + $3 : Y + $3))
        xdotool mousemove $((X + WIDTH / 2)) "$y" click 1
        return 0
    done
    fail "no menu opened at ($1, $2)"
}

# "X Y W H" of a window.
geometry() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "$X $Y $WIDTH $HEIGHT"
}

# Polls until the window's geometry equals the expected "X Y W H", or fails with what it saw
# after about $4 tenths of a second (default 30).
expect_geometry() {
    local id=$1 expected=$2 what=$3 seen
    for _ in $(seq "${4:-30}"); do
        seen=$(geometry "$id")
        [ "$seen" = "$expected" ] && { pass "$what ($seen)"; return 0; }
        sleep 0.1
    done
    fail "$what: expected '$expected', saw '$seen'"
}

shot() { import -window root "$1"; }

# set_settings FOLDER KEY=VALUE...: sets keys of the [server] section of the program's settings
# file "setdate.ini" in FOLDER (ANSI, CR LF lines), creating the file or the section when missing
# and keeping every other line (the program keeps its own option there).
set_settings() {
    python3 - "$1/setdate.ini" server "${@:2}" <<'PY'
import pathlib, sys
path, section, *pairs = sys.argv[1:]
pending = dict(pair.split("=", 1) for pair in pairs)
file = pathlib.Path(path)
lines = file.read_bytes().decode("latin-1").splitlines() if file.exists() else []
out, current = [], None
def add_pending():  # after the section's last line that is not blank
    at = len(out)
    while at and not out[at - 1].strip():
        at -= 1
    out[at:at] = [f"{key}={value}" for key, value in pending.items()]
    pending.clear()
for line in lines:
    text = line.strip()
    if text.startswith("[") and text.endswith("]"):
        if current == section.lower():
            add_pending()
        current = text[1:-1].strip().lower()
    elif current == section.lower() and "=" in line:
        key = next((k for k in pending if k.lower() == line.split("=", 1)[0].strip().lower()), None)
        if key is not None:
            line = f"{key}={pending.pop(key)}"
    out.append(line)
if pending:
    if current != section.lower():
        out.append(f"[{section}]")
    add_pending()
file.write_bytes("".join(line + "\r\n" for line in out).encode("latin-1"))
PY
}

# server_settings FOLDER PORT [SERVICE_PORT]: the settings name loopback port PORT for the update
# host and SERVICE_PORT (default: PORT) for the rewriting service.
server_settings() {
    set_settings "$1" "UpdateHost=127.0.0.1:$2" "RewritingServiceHost=127.0.0.1:${3:-$2}"
}

# Starts a copy of the program $1 from a folder of its own ($work); its process is $app_pid. Both
# go when the script ends.
start_copy() {
    start_work
    cp "$1" "$work/Talvoren.exe"
    # Both servers on a port where nothing listens: the version check ends at once, whatever
    # else runs on this machine.
    server_settings "$work" "$(free_port)"
    launch_app "$work"
}

# Starts the Talvoren.exe in folder $1 from there (the hand-over acts on the current directory),
# in the background: $! is its process. Wine's fault reports of every program started so go to
# $wine_errors (see no_hidden_faults).
launch() {
    : "${wine_errors:=$(mktemp)}"
    (cd "$1" && WINEDEBUG="-all,$WINE_FAULT_CHANNEL" exec "$WINE" Talvoren.exe >/dev/null 2>>"$wine_errors") &
}

# launch, and the process ($app_pid) ends with the script.
launch_app() {
    launch "$1"
    app_pid=$!
    on_exit stop_job "$app_pid"
}

# launch_app, then waits for the square: $square. A program ended just before holds the
# single-instance mutex until the wineserver has seen it go; a new one that starts meanwhile
# leaves at once without a window, and is started again.
launch_square() {
    for _ in 1 2 3; do
        launch_app "$1"
        square=$(wait_square 300 "$app_pid") && return 0
        is_running "$app_pid" && { echo "  the program runs without its square" >&2; return 1; }
        echo "  the program ended without a window; started again" >&2
    done
    return 1
}

# True while process $1 runs: neither gone nor a zombie that nobody has waited for yet.
is_running() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }  # the state follows the name
    [ "${stat:0:1}" != Z ]
}

# Run last when the check ends (start_work): the check fails when a program it started faulted,
# even where the program went on (see swallowed_faults).
no_hidden_faults() {
    [ -n "${wine_errors:-}" ] || return 0
    local faults
    faults=$(swallowed_faults "$wine_errors"; grep -a "Unhandled exception" "$wine_errors" || true)
    rm -f "$wine_errors"
    [ -z "$faults" ] && return 0
    echo "FAIL: the program faulted where nobody saw it:" >&2
    echo "$faults" | head -n 5 >&2
    return 1
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Waits up to $2 tenths of a second for process $1 to end; false if it is still running.
wait_exit() {
    for _ in $(seq "$2"); do is_running "$1" || return 0; sleep 0.1; done
    return 1
}

# Moves the pointer from (x1,y1) to (x2,y2) in $5 steps (default 12), as a hand would.
glide() {
    local x1=$1 y1=$2 x2=$3 y2=$4 steps=${5:-12} i
    for i in $(seq "$steps"); do
        xdotool mousemove $((x1 + (x2 - x1) * i / steps)) $((y1 + (y2 - y1) * i / steps))
        sleep 0.04
    done
}

# The square on the bench's display: its window's top left corner (259,102 at start; no window
# manager moves it) and a point on its face, 25 pixels in.
square_at() { square_left=$1 square_top=$2 square_x=$(($1 + 25)) square_y=$(($2 + 25)); }
square_at 259 102

# "X Y W H" of the square's window at its place, $1 x $2 in size.
at_square() { echo "$square_left $square_top $1 $2"; }
# Clicks the point $1 pixels right of the square window's left edge and $2 below its top.
click_in_square() { xdotool mousemove $((square_left + $1)) $((square_top + $2)) click 1; }

# Drags the square ($win) by its face so that its corner lands at ($1, $2), as a user moves it;
# fails naming $3 unless the collapsed square is there then.
move_square() {
    local steps=10 i
    xdotool mousemove $square_x $square_y mousedown 1
    for i in $(seq $steps); do
        xdotool mousemove $((square_x + ($1 - square_left) * i / steps)) \
            $((square_y + ($2 - square_top) * i / steps))
        sleep 0.1
    done
    xdotool mouseup 1
    square_at "$1" "$2"
    expect_geometry "$win" "$(at_square 50 49)" "${3:-the square moved by a drag}"
}

# Drags the given formats (DragSource's FORMAT=KIND:VALUE arguments) from a DragSource window
# ($drag_source, dropole/tests/DragSource.cpp) onto the square ($win, when known, is the
# square's window). Wine finds a drop target only once the pointer has been over its window, so
# the pointer visits it first. A drag that the square did not take (a busy machine can lose the
# pointer's path) is made again.
drop_on_square() {
    local attempt
    for attempt in 1 2 3; do
        wait_uncovered "${win:-}" $square_x $square_y
        drag_once "$@" && return 0
        echo "retrying a drag that did not land ($attempt)"
    done
    [ -z "${screens:-}" ] || shot "$screens/$(basename "$0" .sh)-drag-not-taken.png"
    fail "three drags in a row did not land"
}

# The start of a check of a large capture, given TITLE MEGABYTES and the check's arguments
# TALVOREN_EXE DRAGSOURCE_EXE SERVICE_PROGRAM SCREENSHOT_DIR: the capture bench, its service
# taking bodies that large; $work/text.gbk, the text (large_gbk_text); the program up with its
# square ($win).
start_large_text_check() {
    local title=$1 megabytes=$2
    exe=$3 drag_source=$4 service=$5 screens=$6
    mkdir -p "$screens"
    start_capture_bench "$service" --max-body $((64 << 20))
    large_gbk_text "$work/text.gbk" "$title" "$megabytes"
    install_capture_app "$exe"
    launch_square "$work/app" || fail "the square never appeared"
    win=$square
}

# large_gbk_text FILE TITLE MEGABYTES: GBK lines of that size under a first line TITLE (the
# capture's name); the last line, "全文完", marks the end.
large_gbk_text() {
    python3 - "$@" <<'PY'
import sys
out, title, megabytes = sys.argv[1], sys.argv[2], int(sys.argv[3])
line = "网页上的文字被拖到小方块上，改写后保存。" * 3 + "\r\n"
body = title + "\r\n" + line * (megabytes * 1024 * 1024 // len(line.encode("gbk"))) + "全文完"
open(out, "wb").write(body.encode("gbk"))
PY
}

# A drag by hand from ($1, $2) to ($3, $4), $5 pointer steps a way (default 12): Wine finds a drop
# target only once the pointer has been over its window, so the hand passes over the target
# first, comes back, presses, and lets go over the target after a pause of $6 seconds (default
# 0.1). $released_ms: when it let go.
drag_path() {
    local steps=${5:-12}
    glide "$1" "$2" "$3" "$4" "$steps"
    glide "$3" "$4" "$1" "$2" "$steps"
    xdotool mousedown 1
    glide "$1" "$2" "$3" "$4" "$steps"
    sleep "${6:-0.1}"
    released_ms=$(now_ms)
    xdotool mouseup 1
}

# One drag out of a DragSource window with the given arguments onto the square, $STEPS pointer
# steps a way (default 10); the source's window and the drag's end are awaited $DRAG_WAIT tenths
# of a second at most (default 300). True when the square took it as a copy.
drag_once() {
    local steps=${STEPS:-10} patience=${DRAG_WAIT:-300} status=0 source
    "$WINE" "$drag_source" --title dragsource --at 600,300 --size 120,80 "$@" >/dev/null 2>&1 &
    source=$!
    wait_window '^dragsource$' "$patience" >/dev/null ||
        { stop_pid "$source"; fail "the drag source never appeared"; }
    drag_path 660 340 $square_x $square_y "$steps"
    wait_exit "$source" "$patience" || { stop_pid "$source"; fail "the drag never ended"; }
    wait "$source" || status=$?
    [ "$status" -eq 1 ]  # the square took it as a copy
}

# A click on the square, once no balloon lies over it.
click_square() { click_uncovered $square_x $square_y; sleep 0.3; }
# A click on the point ($1, $2) of the square's window $win, once no balloon lies over it.
click_uncovered() {
    [ -z "${win:-}" ] || wait_uncovered "$win" "$1" "$2"
    xdotool mousemove "$1" "$2" click 1
}
# Keys go to the square's window $win (without a window manager, X focus does not follow clicks).
keys() { xdotool windowfocus --sync "$win" 2>/dev/null || true; xdotool key "$@"; }

# Opens the editor from the collapsed square; fails naming $1 where it does not open.
open_editor() {
    click_square
    click_in_square 252 29  # 编辑
    expect_geometry "$win" "$(at_square 273 600)" "$1"
}

# Append mode ("续存") on or off: the check box lies outside the window; Tab reaches it from the
# title box of the expanded view.
toggle_append() {
    click_square
    keys Tab Tab Tab Tab Tab space
    click_square
}

# Waits until a file exists; false after about $2 tenths of a second (default 100).
wait_file() {
    for _ in $(seq "${2:-100}"); do [ -e "$1" ] && return 0; sleep 0.1; done
    return 1
}

# A free TCP port on the loopback address.
free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits up to about $2 tenths of a second (default 100) until loopback port $1 takes connections.
wait_port() {
    for _ in $(seq "${2:-100}"); do
        (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# "FAILED TOTAL" of the last ctest summary in the log $1; nothing where it has none.
ctest_counts() {
    sed -n 's/.*tests passed, \([0-9]*\) tests\? failed out of \([0-9]*\).*/\1 \2/p' "$1" | tail -n1
}

# The bytes of a UTF-8 text in GBK, as hex digits.
gbk_hex() { printf '%s' "$1" | iconv -f UTF-8 -t GBK | od -An -tx1 | tr -d ' \n'; }
utf8_hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }

# The capture checks' common start: a work folder ($work, with $save, $pages and $work/app), the
# save directory's registry value removed at the end, and the reference service on a free port
# ($service_port, $service_pid), started with the extra arguments given.
# Usage: start_capture_bench SERVICE_PROGRAM [SERVICE_ARGUMENT...]
start_capture_bench() {
    local service=$1
    shift
    start_work
    save="$work/saved"
    pages="$work/pages"
    mkdir -p "$save" "$pages" "$work/app"
    save_key='HKCU\Software\Microsoft\Windows\CurrentVersion\rizerad'
    on_exit forget_save_dir
    [ -x "$service" ] || fail "no reference service at $service (build the native preset first)"
    service_port=$(free_port)
    start_service "$@"
}
forget_save_dir() { "$WINE" reg delete "$save_key" /f >/dev/null 2>&1 || true; }

# (Re)starts the reference service $service on $service_port ($service_pid) with the extra
# arguments given; it ends with the check.
start_service() {
    spawn "$service" --bind 127.0.0.1 --port "$service_port" "$@" 2>/dev/null
    service_pid=$!
}

# Serves $pages on a free loopback port ($page_port) until the check ends.
serve_pages() {
    page_port=$(free_port)
    spawn python3 -m http.server "$page_port" --bind 127.0.0.1 --directory "$pages" >/dev/null 2>&1
}

# Puts the program into $work/app with both hosts on the reference service, and $save as the
# save directory. Usage: install_capture_app TALVOREN_EXE
install_capture_app() {
    cp "$1" "$work/app/Talvoren.exe"
    server_settings "$work/app" "$service_port"
    "$WINE" reg add "$save_key" /v Rizerad /d "Z:${save//\//\\}" /f >/dev/null 2>&1
}

# --- Drags out of X programs (browsers, editors) onto the square ---

# The start of a check of drags out of the X program $1, given the check's arguments
# TALVOREN_EXE SERVICE_PROGRAM SCREENSHOT_DIR ($exe, $service, $screens): the capture bench, the
# program up and its square shown.
start_x_drag_check() {
    local program=$1
    exe=$2 service=$3 screens=$4
    mkdir -p "$screens"
    command -v "$program" >/dev/null || fail "no $program (scripts/install-deps.sh installs it)"
    start_capture_bench "$service"
    install_capture_app "$exe"
    launch_square "$work/app" || fail "the square never appeared"
}

# drag_page FONT_PX TEXT_TOP LINK_TOP TEXT_HTML [TEXT_CSS]: $pages/drag.html, titled 拖放, with a
# paragraph and a link to news.html ($link), large and at fixed places, so that the pointer finds
# them whatever the browser's frame. Pages are served from a free port ($page_port).
drag_page() {
    serve_pages
    link="http://127.0.0.1:$page_port/news.html"
    cat >"$pages/drag.html" <<HTML
<!DOCTYPE html><html><head><meta charset="utf-8"><title>拖放</title><style>
body { margin: 0; font-size: $1px; } p { margin: 0; }
#text { position: absolute; left: 20px; top: $2px;${5:+ $5} }
#link { position: absolute; left: 20px; top: $3px; }
</style></head><body>
<p id="text">$4</p>
<a id="link" href="$link">打开新闻页面</a>
</body></html>
HTML
}

# news_page TITLE [TITLE_ATTRIBUTES]: $pages/news.html, the linked page, titled TITLE.
news_page() {
    printf '<html><head><meta charset="utf-8"><title%s>%s</title></head><body>今日</body></html>' \
        "${2:+ $2}" "$1" >"$pages/news.html"
}

# Fails naming $3 unless file $1 is the Internet shortcut to URL $2, byte for byte.
expect_shortcut() {
    local expected
    expected=$(printf '[InternetShortcut]\r\nURL=%s\r\n' "$2" | od -An -tx1 | tr -d ' \n')
    [ "$(file_hex "$1")" = "$expected" ] ||
        fail "$3: $(od -c "$1" | head), expected [InternetShortcut] and URL=$2"
}

# The bytes of a file as hex digits.
file_hex() { od -An -tx1 <"$1" | tr -d ' \n'; }

# Waits until file $1 holds the service's reply to the text $2 as the capture saves it (GBK,
# each line ended by CR LF); fails naming $3 otherwise.
expect_reply_bytes() {
    local file=$1 text=$2 what=$3 expected
    expected=$(gbk_hex "$text"$'\r\n')
    for _ in $(seq 50); do [ "$(file_hex "$file")" = "$expected" ] && break; sleep 0.1; done
    [ "$(file_hex "$file")" = "$expected" ] ||
        fail "$what: the file holds $(file_hex "$file"), expected $expected"
}

# Presses at ($1, $2), pauses, moves past the drag threshold in small steps, glides to the
# square ($square_x, $square_y) and lets go: X programs start a drag only after such a path.
x_drag_to_square() {
    local x=$1 y=$2 step
    xdotool mousemove "$x" "$y"
    sleep 0.3
    xdotool mousedown 1
    sleep 0.4
    for step in 1 2 3 4; do xdotool mousemove $((x - 3 * step)) $((y - 2 * step)); sleep 0.15; done
    glide $((x - 12)) $((y - 8)) "$square_x" "$square_y" 12
    sleep 0.5
    xdotool mousemove $((square_x + 2)) $((square_y + 1))
    sleep 0.5
    xdotool mouseup 1
}

# Drags from ($3, $4) until `file` ($2) appears, at most three times (a busy machine can lose a
# drag's path); before each, the command in $5 (may be empty) makes the selection again.
# Screenshots of misses go to $screens, named after $1.
x_drag_until() {
    local what=$1 file=$2 x=$3 y=$4 select=$5 attempt
    for attempt in 1 2 3; do
        [ -n "$select" ] && { eval "$select"; sleep 0.6; }
        x_drag_to_square "$x" "$y"
        wait_file "$file" 100 && { echo "$what: landed on attempt $attempt"; return 0; }
        shot "$screens/$what-missed-$attempt.png"
        echo "retrying the $what drag ($attempt)"
        sleep 1
    done
    fail "$what: three drags did not land"
}

# Starts Debian's Firefox ESR on page $1 in a throw-away profile under $work: no first-run pages,
# no updates, no outside connections (every proxied request goes to a port where nobody listens;
# loopback is never proxied). It ends with the check.
start_firefox() {
    local profile="$work/firefox-profile"
    mkdir -p "$profile"
    cat >"$profile/user.js" <<'PREFS'
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("network.proxy.type", 1);
user_pref("network.proxy.http", "127.0.0.1");
user_pref("network.proxy.http_port", 9);
user_pref("network.proxy.ssl", "127.0.0.1");
user_pref("network.proxy.ssl_port", 9);
user_pref("browser.sessionstore.resume_from_crash", false);
PREFS
    spawn firefox-esr -profile "$profile" -no-remote --width 860 --height 600 "$1" \
        >"$work/firefox.log" 2>&1
}

# The update dialog's client area ($client_x, $client_y) from its window $1: 429 x 347, framed
# alike on the left, right and bottom. Then `press X Y` clicks a point of the client area.
locate_update_dialog() {
    local WINDOW X Y WIDTH HEIGHT SCREEN frame
    eval "$(xdotool getwindowgeometry --shell "$1")"
    frame=$(((WIDTH - 429) / 2))
    client_x=$((X + frame))
    client_y=$((Y + HEIGHT - 347 - frame))
}
press() { xdotool mousemove $((client_x + $1)) $((client_y + $2)) click 1; }
check_button() { press 61 308; }
download_button() { press 157 308; }
close_button() { press 349 308; }
