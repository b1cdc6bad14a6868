#!/usr/bin/env bash
# Runs the update dialog's and the version check's tests under Wine against a scripted local
# server. The packages are signed here with a P-256 key made for this run only; the server's
# port and the public key reach the test program through the environment.
# Usage: run_update_dialog_tests.sh TEST_EXE
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exe=$1

work=$(mktemp -d)
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

files="$work/files"
mkdir -p "$files"
openssl ecparam -name prime256v1 -genkey -noout -out "$work/key.pem" 2>/dev/null
# A key the program does not know, for lists signed by someone else.
openssl ecparam -name prime256v1 -genkey -noout -out "$work/other.pem" 2>/dev/null
# sign FILE: FILE.sig as the publisher writes it, r then s (32 bytes each).
sign() {
    openssl dgst -sha256 -sign "$work/key.pem" -out "$work/sig.der" "$1"
    python3 - "$work/sig.der" "$1.sig" <<'PY'
import sys
der = open(sys.argv[1], "rb").read()
def integer(at):
    assert der[at] == 2
    size = der[at + 1]
    return int.from_bytes(der[at + 2:at + 2 + size], "big"), at + 2 + size
r, at = integer(2)
s, _ = integer(at)
open(sys.argv[2], "wb").write(r.to_bytes(32, "big") + s.to_bytes(32, "big"))
PY
}
python3 - "$files" <<'PY'
import sys, zipfile
folder = sys.argv[1]
# Folders are flattened and the later of two equal names wins.
with zipfile.ZipFile(folder + "/pack.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("docs/u3_readme.txt", "first")
    z.writestr("u3_tool.dat", "tool\r\n" * 50)
    z.writestr("other/u3_readme.txt", "second")
with zipfile.ZipFile(folder + "/tampered.zip", "w", zipfile.ZIP_STORED) as z:
    z.writestr("u3_evil.txt", "harmless")
# Signed, but no archive.
open(folder + "/broken.zip", "w").write("<html>not found</html>")
# A readable archive with one entry whose stored bytes no longer match their CRC-32.
with zipfile.ZipFile(folder + "/partial.zip", "w", zipfile.ZIP_STORED) as z:
    z.writestr("u3_whole.txt", "whole")
    z.writestr("u3_damaged.txt", "DAMAGED ENTRY")
# Readable and signed, but one entry would replace the program's settings: refused whole.
with zipfile.ZipFile(folder + "/refused.zip", "w", zipfile.ZIP_STORED) as z:
    z.writestr("u3_ok.txt", "ok")
    z.writestr("SETDATE.INI.", "[sys]\r\nonlyrRead=0\r\n")
data = open(folder + "/partial.zip", "rb").read()
open(folder + "/partial.zip", "wb").write(data.replace(b"DAMAGED ENTRY", b"damaged entry"))
PY
for package in pack tampered broken partial refused; do sign "$files/$package.zip"; done
# Changed after signing: the signature no longer holds.
python3 -c 'import sys; p = sys.argv[1]; d = open(p, "rb").read()
open(p, "wb").write(d.replace(b"harmless", b"harmful!"))' "$files/tampered.zip"
key=$(openssl ec -in "$work/key.pem" -pubout -outform DER 2>/dev/null | tail -c 65 |
      python3 -c 'import sys; print(sys.stdin.buffer.read().hex())')

python3 "$here/update_server.py" --ports-file "$work/ports" --files "$files" \
    --key "main=$work/key.pem" --key "other=$work/other.pem" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.1; done
read -r port closed_port < "$work/ports"
export TALVOREN_UPDATE_TEST_PORT=$port TALVOREN_UPDATE_TEST_CLOSED_PORT=$closed_port
export TALVOREN_UPDATE_TEST_KEY=$key

# The end of the program cannot be undone inside one process: that case runs on its own.
"$here/../../scripts/wine-exec.sh" "$exe" --gtest_filter='-*ProgramEnd*'
"$here/../../scripts/wine-exec.sh" "$exe" --gtest_filter='*ProgramEnd*'
