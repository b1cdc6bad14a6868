#!/usr/bin/env bash
# The publisher's keys handed on by a release, as docs/publishing.md rotates them, and as
# installed copies meet it. Three builds of the program differ only in their version and their
# built-in keys: 0.01 trusts release key A and list key A; 0.02 trusts A and B in both roles;
# 0.03 trusts B only. The settings name no key: a copy learns keys from its own executable.
# Through the reference service and the publisher's own commands:
#   1. 0.02 is released with release key A and published with list key A: the copy of 0.01
#      takes it and hands over; 0.02 runs.
#   2. 0.03 is released with release key B; the list, still signed with list key A, names it: a
#      fresh copy of 0.01 downloads it and refuses it; its folder stays as it was.
#   3. The list key goes over to B: the copy now at 0.02, started again, takes 0.03 and hands
#      over; 0.03 runs. The fresh copy of 0.01 now refuses the list itself.
# Usage: update_rotation_check.sh OLD_EXE CARRIER_EXE SERVICE_PROGRAM SCREENSHOT_DIR NEW_EXE KEYS_DIR
#        MACHINE
# (KEYS_DIR: release-a, release-b, list-a and list-b, each .key and .pub, as the builds trust
# them; MACHINE: x64 or x86, the builds')
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"
source "$here/update_lib.sh"
old_exe=$exe carrier_exe=$new_exe new_exe=$5 keys=$6 machine=$7
stale="$work/stale"

service_port=$(free_port)
update_dir="$work/update"
mkdir -p "$update_dir"

# serve VERSION: the reference service (again) on the update folder, announcing VERSION.
serve() {
    [ -z "${service_pid:-}" ] || stop_pid "$service_pid"
    start_service --update-dir "$update_dir" --version "$1"
    wait_port "$service_port" || fail "the service did not start"
}

# release EXE VERSION KEY: on the publisher's machine, the update package of EXE signed with the
# release key KEY, straight into the update folder.
release() {
    "$service" release --key "$keys/$3.key" --exe "$1" --version "$2" --machine "$machine" \
        --out "$update_dir" >/dev/null
}

# publish LIST_KEY RELEASE_KEY...: on the server, the list signed with LIST_KEY of the newest
# package that one of the release keys stated.
publish() {
    local list_key=$1 name
    shift
    for name in "$@"; do cat "$keys/$name.pub"; done >"$work/release.pub"
    "$service" publish --key "$keys/$list_key.key" --update-dir "$update_dir" \
        --packages-url "http://127.0.0.1:$service_port/drelmont/packages/" \
        --release-pub "$work/release.pub" >/dev/null
}

# install_copy FOLDER EXE: a copy of the program as a user unpacks it, both hosts on the service.
install_copy() {
    mkdir -p "$1"
    cp "$2" "$1/Talvoren.exe"
    server_settings "$1" "$service_port"
}

# The folder's files and their hashes, but for the program's own records.
snapshot() {
    (cd "$1" && find . -type f ! -name tmp.ini ! -name update.ini ! -name banben.rt \
        -exec sha256sum {} + | sort)
}

# The version in an executable's version resource (its fixed file information), as 0.02.
file_version() {
    python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = data.find(struct.pack("<I", 0xFEEF04BD))
if at < 0:
    sys.exit("no version resource")
most = struct.unpack_from("<I", data, at + 8)[0]
print(f"{most >> 16}.{most & 0xFFFF:02d}")
PY
}

# check_and_download VERSION: in the open update dialog, checks, sees the accepted list (which
# the program keeps as tmp.ini) name release VERSION, then downloads what is listed.
check_and_download() {
    local package="talvoren-$1-$machine.zip"
    check_button
    for _ in $(seq 100); do grep -qs "$package" "$app/tmp.ini" && break; sleep 0.1; done
    grep -qs "$package" "$app/tmp.ini" || fail "the copy accepted no list naming $package"
    sleep 1
    download_button
    answer 信息 Return 600                   # 下载升级文件完成
}

# hand_over WHAT EXE VERSION: agrees to run the downloaded update, sees the program end and the
# script start the new one, which announces nothing (the service names its version); the folder
# is then a fresh install of EXE and holds VERSION. The new program is ended.
hand_over() {
    local square pid
    answer 确认 y                             # 是否现在运行升级文件?
    close_program_folder
    answer 信息 Return 200                   # 升级完成
    wait_exit "$app_pid" 200 || fail "$1: the program did not end after the hand-over"
    square=$(wait_square) || fail "$1: the new program did not start"
    pid=$(xdotool getwindowpid "$square") || fail "$1: the new program's square names no process"
    on_exit stop_program "$pid"
    ! wait_window '^软件升级$' 50 >/dev/null || fail "$1: the new program announced its own version"
    kill "$pid"
    wait_exit "$pid" 300 || fail "$1: the new program did not end"
    # Its end lets the script go on, which deletes itself.
    for _ in $(seq 100); do [ -e "$app/\$del\$.bat" ] || break; sleep 0.1; done
    install_copy "$work/fresh" "$2"
    [ "$(snapshot "$app")" = "$(snapshot "$work/fresh")" ] ||
        fail "$1: the folder is no install of the new release: $(diff <(snapshot "$work/fresh") <(snapshot "$app") | tr '\n' ' ')"
    rm -rf "$work/fresh"
    [ "$(file_version "$app/Talvoren.exe")" = "$3" ] ||
        fail "$1: Talvoren.exe holds version $(file_version "$app/Talvoren.exe"), not $3"
}

# refused WHAT listed|unlisted: the fresh copy of 0.01 checks and, when its list names 0.03,
# downloads it; nothing is handed over and its folder keeps its files.
refused() {
    app=$stale
    open_update_dialog
    local before
    before=$(snapshot "$app")
    if [ "$2" = listed ]; then
        check_and_download 0.03
        ! wait_window '^确认$' 30 >/dev/null || fail "$1: the refused release was offered to run"
    else
        check_button
        sleep 3
    fi
    shot "$screens/rotation-$1.png"
    close_button
    stop_pid "$app_pid"
    [ "$(snapshot "$app")" = "$before" ] ||
        fail "$1: the folder changed: $(diff <(echo "$before") <(snapshot "$app") | tr '\n' ' ')"
    [ ! -e "$app/Quorvane.tmp" ] || fail "$1: an executable was left pending"
    [ "$(file_version "$app/Talvoren.exe")" = 0.01 ] || fail "$1: the copy is no longer 0.01"
    app="$work/app"
}

[ "$(file_version "$old_exe")" = 0.01 ] && [ "$(file_version "$carrier_exe")" = 0.02 ] &&
    [ "$(file_version "$new_exe")" = 0.03 ] || fail "the three builds do not hold 0.01, 0.02, 0.03"

# 1. Release 0.02, carrying key B, signed with key A.
release "$carrier_exe" 0.02 release-a
publish list-a release-a
serve 0.02
install_copy "$app" "$old_exe"
open_update_dialog
check_and_download 0.02
hand_over "0.01 to 0.02" "$carrier_exe" 0.02
pass "a copy trusting only key A took 0.02, signed with A, and runs it"

# 2. Release 0.03 signed with key B only; the list still signed with list key A.
release "$new_exe" 0.03 release-b
publish list-a release-a release-b
serve 0.03
install_copy "$stale" "$old_exe"
refused "never-took-0.02" listed
pass "a copy that never took 0.02 downloaded 0.03, signed with B, and refused it"

# 3. The list key goes over to B; the copy at 0.02 is started again.
publish list-b release-a release-b
open_update_dialog
check_and_download 0.03
hand_over "0.02 to 0.03" "$new_exe" 0.03
pass "the copy at 0.02 took 0.03, signed with B under a list signed with B, and runs it"
refused "list-key-b" unlisted
pass "the copy of 0.01 refuses the list signed with list key B"
