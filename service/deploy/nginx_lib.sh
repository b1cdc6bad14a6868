# nginx on the loopback address with the site of talvoren.nginx, for the deployment checks.
# Sourced after tests/e2e/lib.sh.

# The start of a deployment check, given its arguments TALVOREN_SERVICE WORK_DIR: $service, and
# $work made afresh (it keeps the logs).
start_deploy_check() {
    service=$1
    start_work "$2"
}

# Writes $1/nginx.conf: the site as checked in, listening on 127.0.0.1:$2, its two instances at
# the ports $3 and $4, the update folder $1/update/.
write_nginx_conf() {
    local work=$1 front=$2 first=$3 second=$4 here user_line=""
    here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
    mkdir -p "$work/temp" "$work/update"
    sed -e "s#listen 80;#listen 127.0.0.1:$front;#" -e '/listen \[::\]:80;/d' \
        -e "s#127.0.0.1:8641#127.0.0.1:$first#" -e "s#127.0.0.1:8642#127.0.0.1:$second#" \
        -e "s#/srv/talvoren/update/#$work/update/#" "$here/talvoren.nginx" > "$work/site.conf"
    # Workers run as whoever started nginx, so that they can use the temporary folders here.
    [ "$(id -u)" -ne 0 ] || user_line="user root;"
    cat > "$work/nginx.conf" <<CONF
$user_line
daemon off;
worker_processes 2;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 512; }
http {
    access_log off;
    client_body_temp_path $work/temp/body;
    proxy_temp_path $work/temp/proxy;
    fastcgi_temp_path $work/temp/fastcgi;
    uwsgi_temp_path $work/temp/uwsgi;
    scgi_temp_path $work/temp/scgi;
    include $work/site.conf;
}
CONF
}

# Starts nginx with $1/nginx.conf in the background; it ends with the check.
start_nginx() {
    spawn nginx -p "$1" -e "$1/error.log" -c "$1/nginx.conf"
}

# Waits until something answers HTTP on port $1.
wait_listening() {
    for _ in $(seq 100); do
        curl -sf -o /dev/null "http://127.0.0.1:$1/" && return 0
        sleep 0.1
    done
    fail "nothing answers on port $1"
}
