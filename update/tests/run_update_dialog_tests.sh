#!/usr/bin/env bash
# Runs the update dialog's and the version check's tests under Wine against a scripted local
# server. The lists (role list) and the packages' statements (role release) are signed with two
# P-256 keys made for this run only; the server's port and the public keys reach the test
# program through the environment.
# Usage: run_update_dialog_tests.sh TEST_EXE
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../tests/e2e/lib.sh"
exe=$1

start_work

files="$work/files"
mkdir -p "$files"
openssl ecparam -name prime256v1 -genkey -noout -out "$work/key.pem" 2>/dev/null
# A key the program does not know, for lists signed by someone else.
openssl ecparam -name prime256v1 -genkey -noout -out "$work/other.pem" 2>/dev/null
# The release key, which the list key must never stand in for.
tool="$here/release_tool.py"
python3 "$tool" keygen "$work/release.pem" >/dev/null
# sign FILE: FILE.sig, the release statement of FILE under its own name, for any machine.
sign() {
    python3 "$tool" statement --key "$work/release.pem" --name "$(basename "$1")" --version 1.00 \
        --machine any "$1"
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
# An executable with its statement and a note; the executable's own statement is not at stake here.
with zipfile.ZipFile(folder + "/exe.zip", "w", zipfile.ZIP_STORED) as z:
    z.writestr("Quorvane.tmp", "MZ new build")
    z.writestr("Quorvane.tmp.sig", "statement")
    z.writestr("u3_exe_note.txt", "note")
PY
for package in pack tampered broken partial exe refused; do sign "$files/$package.zip"; done
# Changed after signing: the signature no longer holds.
python3 -c 'import sys; p = sys.argv[1]; d = open(p, "rb").read()
open(p, "wb").write(d.replace(b"harmless", b"harmful!"))' "$files/tampered.zip"
key=$(python3 "$tool" pubkey "$work/key.pem")
release_key=$(python3 "$tool" pubkey "$work/release.pem")

spawn python3 "$here/update_server.py" --ports-file "$work/ports" --files "$files" \
    --key "main=$work/key.pem" --key "other=$work/other.pem" >"$work/server.log" 2>&1
for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.1; done
read -r port closed_port < "$work/ports"
export TALVOREN_UPDATE_TEST_PORT=$port TALVOREN_UPDATE_TEST_CLOSED_PORT=$closed_port
export TALVOREN_UPDATE_TEST_KEY=$key TALVOREN_UPDATE_TEST_RELEASE_KEY=$release_key

# The end of the program cannot be undone inside one process: that case runs on its own.
"$here/../../scripts/wine-exec.sh" "$exe" --gtest_filter='-*ProgramEnd*'
"$here/../../scripts/wine-exec.sh" "$exe" --gtest_filter='*ProgramEnd*'
