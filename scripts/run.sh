#!/usr/bin/env bash
# Builds Talvoren and its reference service, starts the service on the loopback address and
# runs Talvoren under Wine with the Chinese code page. Stops the service when Talvoren ends.
# TALVOREN_PORT picks the service's port (default 8640); TALVOREN_VERSION the version that the
# service's version document announces (default the program's own: nothing to update).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source tests/e2e/lib.sh

bash scripts/install-deps.sh
for preset in native win64; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" "-j$(nproc)"
done

port="${TALVOREN_PORT:-8640}"
app_dir="$root/build/run"
service=build/native/service/talvoren-service
mkdir -p "$app_dir"
cp build/win64/app/Talvoren.exe "$app_dir/"

# The maker's side: a local release key and list key (the private keys stay under build/, which
# git ignores), an update folder, and its list published with the list key. The program trusts
# both keys by role through its settings (docs/publishing.md).
keys="$app_dir/keys"
for role in release list; do
    [ -f "$keys/$role.key" ] || "$service" keygen --role "$role" --out "$keys" >/dev/null
done
mkdir -p "$app_dir/update"
"$service" publish --key "$keys/list.key" --update-dir "$app_dir/update" \
    --packages-url "http://127.0.0.1:$port/drelmont/packages/" --release-pub "$keys/release.pub"
set_settings "$app_dir" \
    "PublisherCertificate=release:$(cat "$keys/release.pub"),list:$(cat "$keys/list.pub")"
# Another port, or an earlier run's loopback host that may name another port.
if [ "$port" != 8640 ] ||
    grep -qiE '^(UpdateHost|RewritingServiceHost)=127\.0\.0\.1:' "$app_dir/setdate.ini"; then
    server_settings "$app_dir" "$port"
fi

export TALVOREN_BUILD="$root/build/run"
source scripts/wine-env.sh
if [ -z "${DISPLAY:-}" ]; then
    echo "No X display: set DISPLAY (for example start 'Xvfb :1' and export DISPLAY=:1)." >&2
    exit 1
fi

spawn "$service" --bind 127.0.0.1 --port "$port" --update-dir "$app_dir/update" \
    ${TALVOREN_VERSION:+--version "$TALVOREN_VERSION"}

"$WINE" "$app_dir/Talvoren.exe"
