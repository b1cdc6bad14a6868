#!/usr/bin/env bash
# The updater against a hostile server, one scenario a row, with the real program: a scripted
# server (the updater tests' update_server.py) serves the version document, the list signed with
# the list key and the packages with their release statements as each row needs. In every row the program directory's files keep their hashes,
# but for the check's own records ("tmp.ini", "update.ini", "banben.rt"); the dialog ends in a
# clear state; and the last row, a good update, still installs and hands over.
# Usage: update_hostile_check.sh TALVOREN_EXE NEW_EXE SERVICE_PROGRAM SCREENSHOT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"
source "$here/update_lib.sh"

# The publisher's keys, made with the tests' own signing tool: the release key (offline), the
# list key (the service's), a stranger's, and a release key the publisher has moved away from,
# which stays in the program's setting.
tool="$here/../../update/tests/release_tool.py"
mkdir -p "$work/keys" "$work/files" "$work/stage"
for name in release list stranger retired; do
    python3 "$tool" keygen "$work/keys/$name.pem" >"$work/keys/$name.pub"
done
key="$work/keys/release.pem"
spawn python3 "$here/../../update/tests/update_server.py" --ports-file "$work/ports" \
    --files "$work/files" --key "main=$work/keys/list.pem" --key "other=$work/keys/stranger.pem" \
    >"$work/server.log" 2>&1
for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.1; done
read -r port _ <"$work/ports"
base="http://127.0.0.1:$port"

# put PATH FILE [OPTION=VALUE...]: from now on PATH answers with FILE's bytes.
put() {
    python3 - "$base" "$@" <<'PY'
import sys, urllib.parse, urllib.request
base, path, file, *options = sys.argv[1:]
query = {"path": path, "body": open(file, "rb").read().decode("latin-1")}
query.update(option.split("=", 1) for option in options)
urllib.request.urlopen(base + "/_control/put?" + urllib.parse.urlencode(query, encoding="latin-1")).read()
PY
}

# package OUT VERSION MACHINE [--name LISTED_NAME] [--exe EXE] [FILE...]: a release package and
# its statement, signed with the release key unless PACKAGE_KEY names another.
package() {
    python3 "$tool" package --key "${PACKAGE_KEY:-$key}" --out "$work/files/$1" --version "$2" \
        --machine "$3" "${@:4}"
}
printf 'hello' >"$work/stage/hostile_hello.txt"
package hello.zip 1.00 any --name hostile.zip "$work/stage/hostile_hello.txt"
printf 'other' >"$work/stage/hostile_other.txt"
package other.zip 1.00 any "$work/stage/hostile_other.txt"
package new.zip 0.02 x64 --name hostile-new.zip --exe "$new_exe"
printf 'MZ old signed build' >"$work/stage/old.exe"
package old.zip 0.01 x64 --exe "$work/stage/old.exe"
# The older releases of a hostile list: one above the running 0.01, one equal to it.
package talvoren-0.02-x64.zip 0.02 x64 --exe "$new_exe"
package talvoren-0.01-x64.zip 0.01 x64 --exe "$new_exe"
package talvoren-0.03-x64.zip 0.03 x64 --exe "$new_exe"
package talvoren-0.02-x86.zip 0.02 x86 --exe "$new_exe"
printf 'list key' >"$work/stage/hostile_listkey.txt"
PACKAGE_KEY="$work/keys/list.pem" package listkey.zip 1.00 any --name hostile-listkey.zip \
    "$work/stage/hostile_listkey.txt"

# list FILE SERIAL EXPIRES_IN_DAYS NAME=URL_PATH=PACKAGE_FILE[=VERSION=MACHINE]...: a list whose
# sections bind each name to PACKAGE_FILE's hash and size and point at URL_PATH; the release
# defaults to 1.00 for any machine.
list() {
    python3 - "$base" "$work/files" "$@" <<'PY'
import hashlib, os, sys, time
base, files, out, serial, days, *sections = sys.argv[1:]
expires = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + float(days) * 86400))
text = f";serial={serial}\r\n;expires={expires}\r\n"
for i, section in enumerate(sections):
    name, path, package, *release = section.split("=")
    version, machine = release or ("1.00", "any")
    data = open(os.path.join(files, package), "rb").read()
    text += (f"[p{i}]\r\nName={name}\r\nSize=1 KB\r\nnote=\r\nURL={base}{path}\r\n"
             f"SHA256={hashlib.sha256(data).hexdigest()}\r\nBytes={len(data)}\r\n"
             f"Version={version}\r\nMachine={machine}\r\n")
open(out, "wb").write(text.encode("ascii"))
PY
}

# serve_list FILE [OPTION...]: the list, signed by the publisher unless told otherwise.
serve_list() { put /drelmont/update.htm "$@"; }
serve_file() { put "/pkg/$1" "$work/files/$2" "${@:3}"; put "/pkg/$1.sig" "$work/files/$2.sig"; }

printf '<?xml version="1.0"?><v><banben>0.02</banben></v>' >"$work/version.xml"
put /drelmont/setxml.asp "$work/version.xml"

mkdir -p "$app"
cp "$exe" "$app/Talvoren.exe"
server_settings "$app" "$port"
set_settings "$app" "PublisherCertificate=release:$(cat "$work/keys/retired.pub"),release:$(cat "$work/keys/release.pub"),list:$(cat "$work/keys/list.pub")"

# The program directory's files and their hashes, but for the check's own records.
snapshot() { (cd "$app" && find . -type f ! -name tmp.ini ! -name update.ini ! -name banben.rt -exec sha256sum {} + | sort); }

# row NAME listed|failed|empty|refused: checks, then by the second word: runs the download and
# answers No to the hand-over question (listed); runs it and sees that a run with a failed row
# asks nothing (failed); answers "没有升级文件列表" (empty); or does nothing more (refused). Then
# closes the dialog and ends the program. Nothing in the program directory may have changed.
row() {
    open_update_dialog
    local before
    before=$(snapshot)
    check_button     # 检测(&C)
    sleep 3
    case $2 in
    listed | failed)
        download_button    # 下载(&D)
        answer 信息 Return 600
        if [ "$2" = listed ]; then
            answer 确认 n
        elif wait_window '^确认$' 30 >/dev/null; then
            fail "$1: a run with a failed row offered the hand-over"
        fi
        ;;
    empty) answer 信息 Return ;;
    esac
    shot "$screens/hostile-$1.png"
    close_button    # 关闭(&X)
    stop_pid "$app_pid"
    [ "$(snapshot)" = "$before" ] || fail "$1: the program directory changed: $(diff <(echo "$before") <(snapshot) | tr '\n' ' ')"
    [ ! -e "$app/Quorvane.tmp" ] || fail "$1: an executable was left pending"
    pass "$1: refused, nothing in the program directory changed"
}

# A first good list sets the serial that later lists are held to.
list "$work/l.ini" 100 30 hostile.zip=/pkg/hello.zip=hello.zip
serve_file hello.zip hello.zip
serve_list "$work/l.ini" sign=main
open_update_dialog
check_button; sleep 3; download_button
answer 信息 Return 600
answer 确认 n
stop_pid "$app_pid"
[ "$(cat "$app/hostile_hello.txt" 2>/dev/null)" = hello ] || fail "baseline: the good package was not installed"
pass "baseline: a signed list and its bound package install"

rows=0
scenario() { rows=$((rows + 1)); "$@"; }

# Each list below is newer than the baseline's unless the row is about that.
list "$work/l.ini" 200 30 hostile2.zip=/pkg/p.zip=hello.zip
cp "$work/files/hello.zip" "$work/files/tampered.zip"
printf 'x' >>"$work/files/tampered.zip"
cp "$work/files/hello.zip.sig" "$work/files/tampered.zip.sig"
serve_file p.zip tampered.zip; serve_list "$work/l.ini" sign=main
scenario row tampered-package failed

serve_file p.zip hello.zip
cp "$work/l.ini" "$work/l2.ini"; printf '[x]\r\nName=evil.zip\r\n' >>"$work/l2.ini"
serve_list "$work/l.ini" sign=main; serve_list "$work/l2.ini"
scenario row tampered-list refused

serve_list "$work/l.ini" sign=other
scenario row unknown-key refused

list "$work/old.ini" 50 30 hostile2.zip=/pkg/p.zip=hello.zip
serve_list "$work/old.ini" sign=main
scenario row rollback refused

list "$work/expired.ini" 300 -1 hostile2.zip=/pkg/p.zip=hello.zip
serve_list "$work/expired.ini" sign=main
scenario row expired refused

list "$work/l.ini" 200 30 hostile2.zip=/pkg/p.zip=hello.zip
serve_file p.zip other.zip; serve_list "$work/l.ini" sign=main
scenario row mix-and-match failed

serve_file p.zip hello.zip endless=1; serve_list "$work/l.ini" sign=main
scenario row endless-package failed

list "$work/l.ini" 200 30 setdate.ini=/pkg/p.zip=hello.zip
serve_file p.zip hello.zip; serve_list "$work/l.ini" sign=main
scenario row name-setdate.ini listed

list "$work/l.ini" 200 30 hostile-new.zip=/pkg/p.zip=new.zip=0.02=x64
serve_file p.zip old.zip; serve_list "$work/l.ini" sign=main
scenario row old-signed-executable failed

# The newest release's connection is reset; older signed releases stand beside it in a list that
# names more than the newest: the one equal to the running program is not offered, the one
# above it unpacks, but a run in which a row failed hands nothing over and keeps no executable.
serve_file new3.zip talvoren-0.03-x64.zip part=100
serve_file new2.zip talvoren-0.02-x64.zip
serve_file new1.zip talvoren-0.01-x64.zip
list "$work/l.ini" 200 30 talvoren-0.03-x64.zip=/pkg/new3.zip=talvoren-0.03-x64.zip=0.03=x64 \
    talvoren-0.02-x64.zip=/pkg/new2.zip=talvoren-0.02-x64.zip=0.02=x64 \
    talvoren-0.01-x64.zip=/pkg/new1.zip=talvoren-0.01-x64.zip=0.01=x64
serve_list "$work/l.ini" sign=main
scenario row newest-reset-older-beside failed
if grep -q 'talvoren-0.01' "$app/update.ini"; then
    fail "newest-reset-older-beside: the release equal to the running one was installed"
fi

# A package whose statement is signed with the list key, named by a list signed with the list key.
list "$work/l.ini" 200 30 hostile-listkey.zip=/pkg/p.zip=listkey.zip
serve_file p.zip listkey.zip; serve_list "$work/l.ini" sign=main
scenario row list-key-signed-package failed
[ ! -e "$app/hostile_listkey.txt" ] || fail "list-key-signed-package: it was unpacked"

# The 64-bit program is offered a list for 32-bit systems only: no row.
list "$work/l.ini" 200 30 talvoren-0.02-x86.zip=/pkg/p.zip=talvoren-0.02-x86.zip=0.02=x86
serve_file p.zip talvoren-0.02-x86.zip; serve_list "$work/l.ini" sign=main
scenario row other-machine-only empty

# An older signed executable left pending as "Quorvane.tmp" before a start: not handed over,
# and removed with its statement.
before=$(snapshot)
cp "$new_exe" "$app/Quorvane.tmp"
python3 "$tool" statement --key "$key" --name Quorvane.tmp --version 0.01 --machine x64 "$app/Quorvane.tmp"
open_update_dialog
close_button
stop_pid "$app_pid"
[ ! -e "$app/Quorvane.tmp" ] && [ ! -e "$app/Quorvane.tmp.sig" ] || fail "pending-older-executable: it is still pending"
[ ! -e "$app/marker.txt" ] || fail "pending-older-executable: it ran"
[ "$(snapshot)" = "$before" ] || fail "pending-older-executable: the program directory changed: $(diff <(echo "$before") <(snapshot) | tr '\n' ' ')"
rows=$((rows + 1))
pass "pending-older-executable: not handed over at the start, and removed"

# A stalled package: "关闭(&X)" ends the run at once, the program lives on.
list "$work/l.ini" 200 30 hostile-new.zip=/pkg/p.zip=new.zip=0.02=x64
serve_file p.zip new.zip part=100 hold=1; serve_list "$work/l.ini" sign=main
open_update_dialog
before=$(snapshot)
check_button; sleep 3; download_button; sleep 3
close_button
for _ in $(seq 50); do is_shown "$dialog" || break; sleep 0.1; done
! is_shown "$dialog" || fail "stalled: the dialog did not close"
kill -0 "$app_pid" 2>/dev/null || fail "stalled: the program ended"
stop_pid "$app_pid"
[ "$(snapshot)" = "$before" ] || fail "stalled: the program directory changed"
pass "stalled: 关闭 ended the stalled run at once, nothing changed"

# Left alone, the stalled package fails after 30 s without data and the run ends without the
# hand-over question.
open_update_dialog
before=$(snapshot)
check_button; sleep 3; download_button
answer 信息 Return 600                   # 下载升级文件完成, once the wait has given up
! wait_window '^确认$' 30 >/dev/null || fail "stalled, left alone: the failed run offered the hand-over"
close_button
stop_pid "$app_pid"
[ "$(snapshot)" = "$before" ] || fail "stalled, left alone: the program directory changed"
pass "stalled, left alone: the download gave up after its time limit, nothing changed"

# Packages signed by the publisher whose entries the unpacker refuses: one names the program's
# settings, one climbs out of the folder, and one is a bomb of 20 directory entries over one
# deflate stream of 50 MB. Each is refused whole: nothing of it is written, and it is deleted.
python3 - "$work/files" <<'PY'
import struct, sys, zipfile, zlib
folder = sys.argv[1]
for name, entry in (("evil_setdate.zip", "setdate.ini"), ("evil_dots.zip", "../hostile_up.txt")):
    with zipfile.ZipFile(f"{folder}/{name}", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("hostile_ok.txt", "ok")
        z.writestr(entry, "[sys]\r\nonlyrRead=0\r\n")
size = 50_000_000
compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
stream = compressor.compress(bytes(size)) + compressor.flush()
crc = zlib.crc32(bytes(size))
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(stream), size, 16, 0)
data = local + b"hostile_bomb.txt" + stream
directory = b""
for i in range(20):
    name = b"hostile_bomb%02d.txt" % i
    directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc,
                             len(stream), size, len(name), 0, 0, 0, 0, 0, 0) + name
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 20, 20, len(directory), len(data), 0)
open(f"{folder}/bomb.zip", "wb").write(data + directory + end)
PY
for package in evil_setdate evil_dots bomb; do
    python3 "$tool" statement --key "$key" --name hostile3.zip --version 1.00 --machine any \
        "$work/files/$package.zip"
done

list "$work/l.ini" 250 30 hostile3.zip=/pkg/p.zip=evil_setdate.zip
serve_file p.zip evil_setdate.zip; serve_list "$work/l.ini" sign=main
scenario row entry-setdate.ini failed

list "$work/l.ini" 250 30 hostile3.zip=/pkg/p.zip=evil_dots.zip
serve_file p.zip evil_dots.zip; serve_list "$work/l.ini" sign=main
scenario row entry-dot-dot failed
[ ! -e "$work/hostile_up.txt" ] || fail "entry-dot-dot: a file was written above the program's folder"

list "$work/l.ini" 250 30 hostile3.zip=/pkg/p.zip=bomb.zip
serve_file p.zip bomb.zip; serve_list "$work/l.ini" sign=main
scenario row overlapping-bomb failed

# The version document read at every start, hostile in two ways. The program's resident memory
# some seconds after a start, with a short document that announces nothing and then with one
# that never ends; the square stays, and no box or dialog comes.
resident_kb() { awk '$1 == "VmRSS:" {print $2}' "/proc/$1/status"; }
quiet_start() {
    launch_square "$app" || fail "$1: the square did not show"
    sleep 15
    is_shown "$square" || fail "$1: the square went"
    ! wait_window '^软件升级$' 1 >/dev/null || fail "$1: the update dialog opened"
    for id in $(xdotool search --onlyvisible --name '^Talvoren$' 2>/dev/null); do
        [ "$id" = "$square" ] || fail "$1: a box came"
    done
}
printf '<?xml version="1.0"?><v><other/></v>' >"$work/quiet.xml"
put /drelmont/setxml.asp "$work/quiet.xml"
quiet_start quiet-version
idle=$(resident_kb "$app_pid")
stop_pid "$app_pid"
printf '<v><!-- endless -->' >"$work/endless.xml"
put /drelmont/setxml.asp "$work/endless.xml" endless=1
quiet_start endless-version
endless=$(resident_kb "$app_pid")
stop_pid "$app_pid"
echo "resident 15 s after the start: $((idle / 1024)) MB with a short version document, $((endless / 1024)) MB with an endless one"
[ $((endless - idle)) -lt 8192 ] || fail "endless-version: $(((endless - idle) / 1024)) MB above a quiet start"
pass "endless-version: memory within 8 MB of a quiet start, the square stayed, no box"
rows=$((rows + 1))

# An external entity that names a loopback listener: the listener sees no connection.
listener_port=$(free_port)
spawn python3 - "$listener_port" "$work/connections" <<'PY'
import socket, sys
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", int(sys.argv[1])))
server.listen(5)
server.settimeout(120)
try:
    while True:
        connection, _ = server.accept()
        open(sys.argv[2], "a").write("connection\n")
        connection.close()
except OSError:
    pass
PY
printf '<?xml version="1.0"?><!DOCTYPE v [<!ENTITY e SYSTEM "http://127.0.0.1:%s/v.xml">]><v><banben>&e;</banben></v>' \
    "$listener_port" >"$work/entity.xml"
put /drelmont/setxml.asp "$work/entity.xml"
quiet_start external-entity
stop_pid "$app_pid"
[ ! -s "$work/connections" ] || fail "external-entity: the listener was reached"
pass "external-entity: the listener saw no connection, nothing announced"
rows=$((rows + 1))
put /drelmont/setxml.asp "$work/version.xml"

# The next good update still installs and hands over.
list "$work/l.ini" 400 30 hostile-new.zip=/pkg/p.zip=new.zip=0.02=x64
serve_file p.zip new.zip; serve_list "$work/l.ini" sign=main
open_update_dialog
check_button; sleep 3; download_button
answer 信息 Return 600
answer 确认 y
close_program_folder
answer 信息 Return 200                   # 升级完成
wait_exit "$app_pid" 200 || fail "good: the program did not end after the hand-over"
wait_file "$app/marker.txt" 300 || fail "good: the new executable never ran"
cmp -s "$app/Talvoren.exe" "$new_exe" || fail "good: Talvoren.exe is not the new executable"
[ ! -e "$app/Quorvane.tmp.sig" ] || fail "good: Quorvane.tmp.sig is still there"
pass "after $rows hostile rows and a stalled package the next good update installed and handed over"
