# Helpers for the user-level checks: they drive the real program under Wine with xdotool, as a
# user would. Sourced by the check scripts; needs the bench's DISPLAY and Wine environment.
# shellcheck source=../../scripts/wine-faults.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-faults.sh"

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

# Waits for the program's square after a start and prints its id. Where the system has no
# speech platform (as under Wine) the program reports that in an error box captioned "Talvoren"
# right after the square shows, while the rest of the window is made; the box, larger than the
# square, is answered with Enter. The square counts once no box has come for three seconds.
wait_square() {
    local tries=${1:-300} id square= box quiet=0 WINDOW X Y WIDTH HEIGHT SCREEN
    for _ in $(seq "$tries"); do
        box=
        for id in $(xdotool search --onlyvisible --name '^Talvoren$' 2>/dev/null); do
            eval "$(xdotool getwindowgeometry --shell "$id")"
            if [ "$WIDTH" -le 50 ] && [ "$HEIGHT" -le 49 ]; then square=$id; else box=$id; fi
        done
        if [ -n "$box" ]; then
            press_in_box "$box" Return
            quiet=0
            sleep 0.5
            continue
        fi
        if [ -n "$square" ]; then
            quiet=$((quiet + 1))
            [ "$quiet" -ge 30 ] && { echo "$square"; return 0; }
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

# Writes the settings file in folder $1 that names loopback port $2 for the update host and
# port $3 (default: $2) for the rewriting service.
server_settings() {
    printf '[server]\r\nUpdateHost=127.0.0.1:%s\r\nRewritingServiceHost=127.0.0.1:%s\r\n' \
        "$2" "${3:-$2}" >"$1/setdate.ini"
}

# Starts a copy of the program $1 from a folder of its own ($work); its process is $app_pid
# (emptied once it has ended). Both go when the script ends.
start_copy() {
    work=$(mktemp -d)
    cp "$1" "$work/Talvoren.exe"
    # Both servers on a port where nothing listens: the version check ends at once, whatever
    # else runs on this machine.
    server_settings "$work" "$(free_port)"
    trap '[ -n "$app_pid" ] && stop_pid "$app_pid"; rm -rf "$work"; no_hidden_faults' EXIT
    launch "$work"
    app_pid=$!
}

# Starts the Talvoren.exe in folder $1 from there (the hand-over acts on the current directory),
# in the background: $! is its process. Wine's fault reports of every program started so go to
# $wine_errors (see no_hidden_faults).
launch() {
    : "${wine_errors:=$(mktemp)}"
    (cd "$1" && WINEDEBUG="-all,$WINE_FAULT_CHANNEL" exec "$WINE" Talvoren.exe >/dev/null 2>>"$wine_errors") &
}

# Called last when the check ends: the check fails when a program it started faulted, even where
# the program went on (see swallowed_faults).
no_hidden_faults() {
    [ -n "${wine_errors:-}" ] || return 0
    local faults
    faults=$(swallowed_faults "$wine_errors"; grep -a "Unhandled exception" "$wine_errors" || true)
    rm -f "$wine_errors"
    [ -z "$faults" ] && return 0
    echo "FAIL: the program faulted where nobody saw it:" >&2
    echo "$faults" | head -n 5 >&2
    exit 1
}

# Ends a process we started, if it is still there.
stop_pid() {
    kill -- "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# Waits up to $2 tenths of a second for process $1 to end; false if it is still running.
wait_exit() {
    for _ in $(seq "$2"); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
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
# manager moves it) and a point on its face.
square_left=259 square_top=102
square_x=284 square_y=127

# Drags the square ($win) by its face so that its corner lands at ($1, $2), as a user moves it.
move_square() {
    local steps=10 i
    xdotool mousemove $square_x $square_y mousedown 1
    for i in $(seq $steps); do
        xdotool mousemove $((square_x + ($1 - square_left) * i / steps)) \
            $((square_y + ($2 - square_top) * i / steps))
        sleep 0.1
    done
    xdotool mouseup 1
    square_left=$1 square_top=$2 square_x=$(($1 + 25)) square_y=$(($2 + 25))
    expect_geometry "$win" "$1 $2 50 49" "the square moved by a drag"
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

# One drag, $STEPS pointer steps a way (default 10); true when the square took it as a copy.
drag_once() {
    local steps=${STEPS:-10} status=0
    "$WINE" "$drag_source" --title dragsource --at 600,300 --size 120,80 "$@" >/dev/null 2>&1 &
    local source=$!
    wait_window '^dragsource$' 300 >/dev/null || fail "the drag source never appeared"
    glide 660 340 $square_x $square_y "$steps"
    glide $square_x $square_y 660 340 "$steps"
    xdotool mousedown 1
    glide 660 340 $square_x $square_y "$steps"
    sleep 0.1
    xdotool mouseup 1
    wait_exit "$source" 300 || fail "the drag never ended"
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

# The bytes of a UTF-8 text in GBK, as hex digits.
gbk_hex() { printf '%s' "$1" | iconv -f UTF-8 -t GBK | od -An -tx1 | tr -d ' \n'; }
utf8_hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }

# A work folder ($work) and the processes started in the background ($pids): both go when the
# script ends.
start_work() {
    work=$(mktemp -d)
    pids=()
    trap end_work EXIT
}

end_work() {
    local pid
    for pid in "${pids[@]}"; do stop_pid "$pid"; done
    rm -rf "$work"
    no_hidden_faults
}

# The capture checks' common start: a work folder ($work, with $save, $pages and $work/app) whose
# processes ($pids) end with the check, the save directory's registry value removed at the end,
# and the reference service on a free port ($service_port, $service_pid), started with the
# extra arguments given. Usage: start_capture_bench SERVICE_PROGRAM [SERVICE_ARGUMENT...]
start_capture_bench() {
    local service=$1
    shift
    start_work
    save="$work/saved"
    pages="$work/pages"
    mkdir -p "$save" "$pages" "$work/app"
    save_key='HKCU\Software\Microsoft\Windows\CurrentVersion\rizerad'
    trap end_capture_bench EXIT
    [ -x "$service" ] || fail "no reference service at $service (build the native preset first)"
    service_port=$(free_port)
    start_service "$@"
}

# (Re)starts the reference service $service on $service_port ($service_pid) with the extra
# arguments given; it ends with the check.
start_service() {
    "$service" --bind 127.0.0.1 --port "$service_port" "$@" 2>/dev/null &
    service_pid=$!
    pids+=("$service_pid")
}

end_capture_bench() {
    "$WINE" reg delete "$save_key" /f >/dev/null 2>&1 || true
    end_work
}

# Serves $pages on a free loopback port ($page_port) until the check ends.
serve_pages() {
    page_port=$(free_port)
    python3 -m http.server "$page_port" --bind 127.0.0.1 --directory "$pages" >/dev/null 2>&1 &
    pids+=($!)
}

# Puts the program into $work/app with both hosts on the reference service, and $save as the
# save directory. Usage: install_capture_app TALVOREN_EXE
install_capture_app() {
    cp "$1" "$work/app/Talvoren.exe"
    server_settings "$work/app" "$service_port"
    "$WINE" reg add "$save_key" /v Rizerad /d "Z:${save//\//\\}" /f >/dev/null 2>&1
}

# --- Drags out of X programs (browsers, editors) onto the square ---

# The bytes of a file as hex digits.
file_hex() { od -An -tx1 <"$1" | tr -d ' \n'; }

# Waits until file $1 holds the service's reply to the text $2 as the capture saves it (GBK,
# each line ended by CR LF); fails naming $3 otherwise.
expect_reply_bytes() {
    local file=$1 text=$2 what=$3 expected
    expected=$(printf '%s\r\n' "$text" | iconv -f UTF-8 -t GBK | od -An -tx1 | tr -d ' \n')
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
# loopback is never proxied). Its process joins $pids.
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
    firefox-esr -profile "$profile" -no-remote --width 860 --height 600 "$1" \
        >"$work/firefox.log" 2>&1 &
    pids+=($!)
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
