#!/usr/bin/env bash
# Runs the web client's tests under Wine against the scripted local server (plain and TLS) and,
# when it is built, the reference rewriting service. The ports reach the test program through
# the environment.
# Usage: run_web_client_tests.sh TEST_EXE SERVICE_BINARY
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../tests/e2e/lib.sh"
exe=$1 service=$2

start_work

# wait_for FILE PATTERN: until FILE holds a line matching PATTERN (at most 10 s).
wait_for() {
    for _ in $(seq 100); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "gave up waiting for $2 in $1" >&2
    return 1
}

# A self-signed certificate: the client must refuse it.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
spawn python3 "$here/scripted_server.py" --ports-file "$work/ports" \
    --tls-cert "$work/cert.pem" --tls-key "$work/key.pem" >"$work/server.log" 2>&1
wait_for "$work/ports" .
read -r http_port tls_port closed_port < "$work/ports"
export TALVOREN_WEB_TEST_PORT=$http_port TALVOREN_WEB_TEST_TLS_PORT=$tls_port
export TALVOREN_WEB_TEST_CLOSED_PORT=$closed_port

if [ -x "$service" ]; then
    spawn "$service" --bind 127.0.0.1 --port 0 >"$work/service.log" 2>&1
    wait_for "$work/service.log" "listening on"
    service_port=$(sed -n 's|.*listening on http://[^/]*:\([0-9]*\)/.*|\1|p' "$work/service.log")
    export TALVOREN_WEB_TEST_SERVICE_PORT=$service_port
fi
export TALVOREN_WEB_TEST_SERVICE_BINARY=$service

# The bench's runner keeps Wine's lasting helper processes off ctest's output pipe.
"$here/../../scripts/wine-exec.sh" "$exe"
