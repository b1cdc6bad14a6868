#!/usr/bin/env bash
# The maker's side as deployed: nginx on the loopback address, with the site of talvoren.nginx,
# in front of two talvoren-service instances. 2000 rewrites from 16 clients while one instance
# is killed (SIGTERM, as systemd stops it) halfway: none may fail and every reply must be whole. Also measures requests per
# second through nginx next to one instance alone, and that nginx serves the packages itself.
# Usage: nginx_check.sh TALVOREN_SERVICE WORK_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../tests/e2e/lib.sh"
source "$here/nginx_lib.sh"
start_deploy_check "$@"
mkdir -p "$work/update"

first=$(free_port)
second=$(free_port)
front=$(free_port)

# A package with its release statement, and the list published for nginx's address.
head -c 200000 /dev/urandom > "$work/payload.bin"
for role in release list; do "$service" keygen --role "$role" --out "$work/keys" >/dev/null; done
"$service" package --key "$work/keys/release.key" --version 9.99 \
    --out "$work/update/talvoren-9.99.zip" "$work/payload.bin" >/dev/null
"$service" publish --key "$work/keys/list.key" --update-dir "$work/update" \
    --packages-url "http://127.0.0.1:$front/drelmont/packages/" \
    --release-pub "$work/keys/release.pub" >/dev/null
spawn "$service" --bind 127.0.0.1 --port "$first" --update-dir "$work/update" 2>"$work/first.log"
first_pid=$!
spawn "$service" --bind 127.0.0.1 --port "$second" --update-dir "$work/update" 2>"$work/second.log"
second_pid=$!

write_nginx_conf "$work" "$front" "$first" "$second"
start_nginx "$work"

wait_listening "$first"
wait_listening "$second"
wait_listening "$front"
pass "nginx on $front in front of instances on $first and $second"

# Packages come from the folder itself; the list is the published one, whatever Host is asked.
curl -sf "http://127.0.0.1:$front/drelmont/packages/talvoren-9.99.zip" -o "$work/fetched.zip" ||
    fail "no package through nginx"
cmp -s "$work/fetched.zip" "$work/update/talvoren-9.99.zip" || fail "package differs"
curl -sf "http://127.0.0.1:$front/drelmont/update.htm" -o "$work/list.htm" || fail "no list"
curl -sf -H "Host: evil.example:81" "http://127.0.0.1:$front/drelmont/update.htm" \
    -o "$work/list-evil.htm" || fail "no list for another Host"
grep -q "URL=http://127.0.0.1:$front/drelmont/packages/talvoren-9.99.zip" "$work/list.htm" ||
    fail "the update list does not name the package under the published address"
cmp -s "$work/list.htm" "$work/list-evil.htm" || fail "a Host header changed the list"
pass "nginx serves the package, and the published list alike for every Host"

# The pages nginx serves from the folder are those the service answers for the same publication.
for page in / /drelmont/index.htm /images/editor.png; do
    curl -sf "http://127.0.0.1:$front$page" -o "$work/static" || fail "nginx serves no $page"
    curl -sf "http://127.0.0.1:$first$page" -o "$work/served" || fail "the service answers no $page"
    cmp -s "$work/static" "$work/served" || fail "nginx's $page differs from the service's"
done
curl -sfI "http://127.0.0.1:$front/" | grep -qi '^content-type: text/html; charset=gbk' ||
    fail "nginx does not declare the home page GBK HTML"
# ... and from the folder, not from an instance.
printf 'written by publish' >"$work/update/site/drelmont/index.htm"
[ "$(curl -sf "http://127.0.0.1:$front/drelmont/index.htm")" = "written by publish" ] ||
    fail "nginx does not serve the guide from the folder"
pass "nginx serves the maker's pages as the publication wrote them"

load="python3 $here/rewrite_load.py"
alone=$($load "$first" 1000 16) || fail "one instance alone: $alone"
echo "one instance alone:   $alone"
both=$($load "$front" 1000 16 --expected-from "$first") || fail "through nginx: $both"
echo "through nginx, two:   $both"
killed=$($load "$front" 2000 16 --expected-from "$first" --stop "$second_pid" --stop-after 1000) ||
    fail "with an instance killed halfway: $killed"
echo "one killed halfway:   $killed"
wait_exit "$second_pid" 50 || fail "the killed instance is still running"
pass "2000 rewrites from 16 clients, one instance killed halfway: none failed, every reply whole"
