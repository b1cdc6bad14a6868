#!/usr/bin/env bash
# Slow and endless clients against the real service, then against nginx with the shipped site in
# front of it: 64 connections trickle a header line every 3 s and 16 send an endless body while
# one client rewrites. Every rewrite must be answered, every slow head cut at its limit; the
# service's memory is reported. Loopback only, about a minute in all.
# Usage: attack_check.sh TALVOREN_SERVICE WORK_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../tests/e2e/lib.sh"
source "$here/nginx_lib.sh"
start_deploy_check "$@"

attack="python3 $here/slow_attack.py"
port=$(free_port)
spawn "$service" --bind 127.0.0.1 --port "$port" --head-timeout 5 --body-timeout 5 \
    --max-body 1000000 2>"$work/service.log"
service_pid=$!
wait_listening "$port"
figures=$($attack "$port" --seconds 15 --head-limit 5 --body-limit 5 --pid "$service_pid") ||
    fail "the service alone: $figures"
pass "the service alone: $figures"
grep -q 'status=408 ' "$work/service.log" || fail "no 408 in the service's log"
grep -q 'status=413 ' "$work/service.log" || fail "no 413 in the service's log"

# nginx keeps the slow ones itself: its header time (10 s) is the head's limit. A slow body
# keeps an nginx connection only, and is not cut while it sends within each 10 s.
front=$(free_port)
write_nginx_conf "$work/nginx" "$front" "$port" "$port"
start_nginx "$work/nginx"
wait_listening "$front"
figures=$($attack "$front" --seconds 25 --head-limit 10 --pid "$service_pid") ||
    fail "through nginx: $figures"
pass "through nginx: $figures"
