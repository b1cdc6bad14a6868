#!/usr/bin/env bash
# Builds Talvoren and its reference service, starts the service on the loopback address and
# runs Talvoren under Wine with the Chinese code page. Stops the service when Talvoren ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
for preset in native win64; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" "-j$(nproc)"
done

port="${TALVOREN_PORT:-8640}"
app_dir="$root/build/run"
mkdir -p "$app_dir"
cp build/win64/app/Talvoren.exe "$app_dir/"

export TALVOREN_BUILD="$root/build/run"
source scripts/wine-env.sh
if [ -z "${DISPLAY:-}" ]; then
    echo "No X display: set DISPLAY (for example start 'Xvfb :1' and export DISPLAY=:1)." >&2
    exit 1
fi

build/native/service/talvoren-service --bind 127.0.0.1 --port "$port" &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null || true' EXIT

"$WINE" "$app_dir/Talvoren.exe"
