#!/usr/bin/env bash
# The self-updater as a user meets it: the service announces 0.02 with a signed package that
# holds a new executable; the dialog checks, downloads, verifies, unpacks and hands over through
# Wine's command interpreter. Then a tampered package, and a package with a tampered executable.
# Usage: update_check.sh TALVOREN_EXE NEW_EXE SERVICE_PROGRAM SCREENSHOT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"
source "$here/update_lib.sh"

for role in release list; do "$service" keygen --role "$role" --out "$work/keys" >/dev/null; done
key="$work/keys/release.key"
port=$(free_port)
mkdir -p "$work/update"
spawn "$service" --bind 127.0.0.1 --port "$port" --update-dir "$work/update" --version 0.02 2>/dev/null

# publish KIND: the update folder's one package of release 0.02, good or tampered in one of two
# ways, and its list published with the list key.
publish() {
    local package="$work/update/talvoren-0.02.zip"
    local stated=(--key "$key" --version 0.02 --machine x64)
    rm -rf "$work/update"/*
    case $1 in
    good | tampered-package)
        "$service" package "${stated[@]}" --out "$package" --exe "$new_exe" >/dev/null ;;
    tampered-exe)
        # Quorvane.tmp changed after it was stated; the package itself is stated afterwards.
        mkdir -p "$work/stage"
        cp "$new_exe" "$work/stage/Quorvane.tmp"
        "$service" sign "${stated[@]}" "$work/stage/Quorvane.tmp" >/dev/null
        printf 'x' >>"$work/stage/Quorvane.tmp"
        "$service" package "${stated[@]}" --out "$package" "$work/stage/Quorvane.tmp" \
            "$work/stage/Quorvane.tmp.sig" >/dev/null
        ;;
    esac
    "$service" publish --key "$work/keys/list.key" --update-dir "$work/update" \
        --packages-url "http://127.0.0.1:$port/drelmont/packages/" \
        --release-pub "$work/keys/release.pub" >/dev/null
    if [ "$1" = tampered-package ]; then
        python3 - "$package" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[len(data) // 2] ^= 0xFF
open(sys.argv[1], "wb").write(data)
PY
    fi
}

start_app() {
    rm -rf "$app"
    mkdir -p "$app"
    cp "$exe" "$app/Talvoren.exe"
    server_settings "$app" "$port"
    set_settings "$app" "PublisherCertificate=release:$(cat "$work/keys/release.pub"),list:$(cat "$work/keys/list.pub")"
    open_update_dialog
}

# run_update KIND ANSWER [CHECK_SHOT]: publishes a package, starts the program, checks, runs the
# download and answers "是否现在运行升级文件?" with the key ANSWER; "-": a run whose row failed,
# which asks nothing.
run_update() {
    publish "$1"
    start_app
    check_button
    wait_file "$app/tmp.ini" 100 || fail "the check fetched no list"
    sleep 1
    [ -z "${3:-}" ] || shot "$3"
    download_button
    answer 信息 Return                   # 下载升级文件完成
    [ "$2" = - ] || answer 确认 "$2"     # 是否现在运行升级文件?
}

# Nothing of the program's own changed: no hand-over began.
expect_no_hand_over() {
    [ ! -e "$app/txttmp.tmp" ] && [ ! -e "$app/\$del\$.bat" ] || fail "$1: a hand-over began"
    cmp -s "$app/Talvoren.exe" "$exe" || fail "$1: the program's own file changed"
}

# --- a good package: the whole hand-over ---
run_update good y "$screens/update-checked.png"
pass "the announcement opened the update dialog, the check listed the package"
close_program_folder
answer 信息 Return 200                   # 升级完成
wait_exit "$app_pid" 200 || fail "the program did not end after the hand-over"
wait_file "$app/marker.txt" 300 || fail "the new executable never ran"
for _ in $(seq 100); do [ -e "$app/\$del\$.bat" ] || [ -e "$app/txttmp.tmp" ] || break; sleep 0.1; done
[ ! -e "$app/txttmp.tmp" ] || fail "the old executable was not deleted"
[ ! -e "$app/\$del\$.bat" ] || fail "\$del\$.bat is still there"
cmp -s "$app/Talvoren.exe" "$new_exe" || fail "Talvoren.exe is not the new executable"
[ ! -e "$app/talvoren-0.02.zip" ] || fail "the package was not deleted"
pass "downloaded, verified, unpacked and handed over: the folder was shown, the new Talvoren.exe ran, the old file and the script are gone"

# --- a tampered package: 失败, nothing unpacked ---
run_update tampered-package -
sleep 0.5
shot "$screens/update-tampered.png"
[ ! -e "$app/Quorvane.tmp" ] || fail "a tampered package was unpacked"
[ ! -e "$app/talvoren-0.02.zip" ] || fail "a tampered package was kept"
expect_no_hand_over "tampered package"
stop_pid "$app_pid"
pass "a tampered package is refused and nothing is unpacked"

# --- a tampered executable: unpacked, refused at the hand-over and removed ---
run_update tampered-exe y
sleep 4
shot "$screens/update-run.png"  # the rows' states after a run, the dialog still open
kill -0 "$app_pid" 2>/dev/null || fail "the program ended without a hand-over"
[ ! -e "$app/Quorvane.tmp" ] || fail "the refused executable was left to the next start"
expect_no_hand_over "tampered executable"
stop_pid "$app_pid"
pass "a tampered executable is not handed over, and is removed"
