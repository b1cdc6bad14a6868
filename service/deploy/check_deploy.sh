#!/usr/bin/env bash
# Checks the deployment files: the nginx site with `nginx -t`, and the systemd unit with
# `systemd-analyze verify` (any complaint fails) and its exposure score, where systemd-analyze
# works. Usage: check_deploy.sh TALVOREN_SERVICE WORK_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
service=$1
work=$2
rm -rf "$work"
mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# The site within a minimal main configuration; -t binds no port and needs no root.
cat > "$work/nginx.conf" <<CONF
pid $work/nginx.pid;
events {}
http {
    access_log off;
    include $here/talvoren.nginx;
}
CONF
nginx -t -q -p "$work" -e stderr -c "$work/nginx.conf" || fail "nginx -t rejects the site"
echo "ok: nginx -t accepts talvoren.nginx"

if ! command -v systemd-analyze >/dev/null; then
    echo "skipped: no systemd-analyze here"
    exit 0
fi
# The unit as installed, but with the program where this build has it.
unit="$work/talvoren-service@.service"
sed "s#/usr/local/bin/talvoren-service#$service#" "$here/talvoren-service@.service" > "$unit"
complaints=$(systemd-analyze verify --man=no "$work/talvoren-service@8641.service" 2>&1) ||
    fail "systemd-analyze verify: $complaints"
[ -z "$complaints" ] || fail "systemd-analyze verify: $complaints"
echo "ok: systemd-analyze verify accepts talvoren-service@.service"

# Exposure from 0 (locked down) to 10; the service needs little, so it must stay low.
systemd-analyze security --offline=yes --threshold=20 "$unit" > "$work/security.txt" 2>&1 ||
    fail "exposure above 2.0: $(tail -n1 "$work/security.txt")"
echo "ok: $(tail -n1 "$work/security.txt")"
