#!/usr/bin/env bash
# The release as a user downloads it and as the publisher puts it online: makes the package of
# an already built tree with a throw-away code-signing certificate and throw-away release and list
# keys, then checks the zip, the Authenticode signature (a flipped byte must fail it), the version
# resource and the update package with its release statements.
# Usage: release_check.sh BUILD_DIR TALVOREN_SERVICE VERSION ARCH MACHINE UPDATE_HOST REWRITING_HOST
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build=$1 service=$2 version=$3 arch=$4 machine=$5 update_host=$6 rewriting_host=$7
work="$build/release_check"
rm -rf "$work"
mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Talvoren test signer" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" \
    -keyout "$work/sign.key" -out "$work/sign.crt" 2>/dev/null
"$service" keygen --role release --out "$work/keys" >/dev/null
"$service" keygen --role list --out "$work/keys" >/dev/null

# Half a certificate is refused rather than giving an unsigned release.
if TALVOREN_SIGN_CERT="$work/sign.crt" cpack --config "$build/CPackConfig.cmake" -B "$work/half" \
    >"$work/half.log" 2>&1; then
    fail "a certificate without its key still made a package"
fi
pass "a certificate without its key makes no package"

TALVOREN_SIGN_CERT="$work/sign.crt" TALVOREN_SIGN_KEY="$work/sign.key" \
TALVOREN_SIGN_CA="$work/sign.crt" TALVOREN_RELEASE_KEY="$work/keys/release.key" \
TALVOREN_UPDATE_DIR="$work/update" \
    cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$work/cpack.log")"
zip="$work/out/Talvoren-$version-$arch.zip"
[ -f "$zip" ] || fail "no $zip"
pass "package $(basename "$zip")"

mkdir -p "$work/unpacked"
unzip -q "$zip" -d "$work/unpacked"
exe="$work/unpacked/Talvoren-$version-$arch/Talvoren.exe"
osslsigncode verify -CAfile "$work/sign.crt" -in "$exe" >"$work/verify.log" 2>&1 ||
    fail "the packaged Talvoren.exe does not verify: $(tail -n3 "$work/verify.log")"
pass "the packaged Talvoren.exe carries a valid Authenticode signature"

python3 "$here/flip_byte.py" "$exe" "$work/flipped.exe"
if osslsigncode verify -CAfile "$work/sign.crt" -in "$work/flipped.exe" >/dev/null 2>&1; then
    fail "a flipped byte still verifies"
fi
pass "a flipped byte fails the signature"

python3 "$here/check_release.py" "$work/unpacked/Talvoren-$version-$arch" "$version" \
    "$update_host" "$rewriting_host" \
    "release:$(cat "$work/keys/release.pub"),list:$(cat "$work/keys/list.pub")" \
    "$work/update/talvoren-$version-$machine.zip" "$machine"
