#!/usr/bin/env bash
# ConvertText and FetchPage under Wine next to curl's time for the same requests against the
# same local servers (the reference service; a static page server), measured in the same run.
# FetchPage reads a page with its title first only as far as the title, one without a title
# whole; curl reads both whole.
# Every party runs on one CPU (BENCH_CPU, 0 unless told; empty frees them): on this 2-CPU
# virtual machine a wake-up across CPUs costs about half a millisecond, and a request under Wine
# wakes the wineserver too, on each wait, so that where the scheduler put the processes decided
# the figure. Both sides meet the same conditions either way.
# Usage: bench/web/run.sh [runs [KB...]]   (after native and win64 builds; default 31 runs, 1 100 1024)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs=${1:-31}
sizes=("${@:2}")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 100 1024)
export TALVOREN_BUILD="$root/build/win64"
export BENCH_CPU=${BENCH_CPU-0}
source "$root/scripts/bench-up.sh"
source "$root/tests/e2e/lib.sh"

bench_scratch

# The bodies and pages of each size: the text is ASCII letters, as WebBench sends it.
python3 - "$work" "${sizes[@]}" <<'PY'
import sys
work, sizes = sys.argv[1], sys.argv[2:]
for kb in sizes:
    n = int(kb) * 1024
    text = ("abcdefghijklmnopqrstuvwxyz" * (n // 26 + 1))[:n]
    prefix = "js=n&prev=_t&hl=zh-CN&ie=UTF-8&layout=2&eotf=1&text="
    open(f"{work}/{kb}.body", "w").write(prefix + "".join("%%%02X" % b for b in text.encode()))
    page = "<html><head><title>page</title></head><body>"
    open(f"{work}/{kb}.html", "w").write((page + "x" * n)[:n])
    open(f"{work}/{kb}-untitled.html", "w").write(("<html><body>" + "x" * n)[:n])
PY

service_port=$(free_port)
spawn "${bench_on_cpu[@]}" "$root/build/native/service/talvoren-service" --bind 127.0.0.1 \
    --port "$service_port" 2>/dev/null
page_port=$(free_port)
spawn "${bench_on_cpu[@]}" python3 -m http.server "$page_port" --bind 127.0.0.1 \
    --directory "$work" >/dev/null 2>&1
sleep 0.5
bench_up

curl_ms() {
    "${bench_on_cpu[@]}" curl -s -o /dev/null -w '%{time_total}\n' "$@" | awk '{print $1 * 1000}'
}

# One warm process makes the calls, a run at a time, and curl its requests between the runs.
coproc calls { "${bench_on_cpu[@]}" "$WINE" "$root/build/win64/bench/web/WebBench.exe" \
    "127.0.0.1:$service_port" "http://127.0.0.1:$page_port" 2>/dev/null; }
on_exit stop_job "$calls_PID"

# One run of KB: WebBench's line (KB, five times, five sizes), then curl's three times.
one_run() {
    local kb=$1 line
    echo "$kb" >&"${calls[1]}"
    read -r line <&"${calls[0]}"
    echo "${line%$'\r'}" \
        "$(curl_ms -H 'Accept: text/html,*/*' -H 'Content-Type: application/x-www-form-urlencoded' \
            -A 'Mozilla/4.0 (compatible; MSIE 6.00; Windows 2000' --data-binary "@$work/$kb.body" \
            "http://127.0.0.1:$service_port/drelmont.php")" \
        "$(curl_ms "http://127.0.0.1:$page_port/$kb.html")" \
        "$(curl_ms "http://127.0.0.1:$page_port/$kb-untitled.html")"
}

# The median of column N of standard input.
median_of() {
    awk -v n="$1" '{print $n}' | sort -n |
        awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'
}

printf '%8s  %26s  %26s  %26s\n' "" "ConvertText / curl" "FetchPage, title first" \
    "FetchPage, no title"
for kb in "${sizes[@]}"; do
    one_run "$kb" >/dev/null  # warms the process, the servers and the file cache
    for _ in $(seq "$runs"); do one_run "$kb"; done >"$work/$kb.runs"
    if awk '$7 == 0 || $8 == 0 || $9 == 0 || $10 == 0 || $11 == 0 {bad = 1} END {exit !bad}' \
        "$work/$kb.runs"; then
        echo "FAIL: a call of $kb KB had no answer" >&2
        exit 1
    fi
    printf '%6s KB' "$kb"
    # The ratio is the median of the runs' own: curl's turn comes right after the run's calls.
    for pair in "2 12" "4 13" "5 14"; do
        read -r ours curls <<<"$pair"
        printf '  %8.2f / %6.2f ms (%4.2fx)' "$(median_of "$ours" <"$work/$kb.runs")" \
            "$(median_of "$curls" <"$work/$kb.runs")" \
            "$(awk -v a="$ours" -v b="$curls" '{print $a / $b}' "$work/$kb.runs" | median_of 1)"
    done
    printf '  (bare WinHTTP: POST %.2f, GET %.2f ms)\n' "$(median_of 3 <"$work/$kb.runs")" \
        "$(median_of 6 <"$work/$kb.runs")"
done
where=${BENCH_CPU:+all on CPU $BENCH_CPU}
echo "(medians of $runs runs each, curl's requests after each run's calls, and the median of the"
echo " runs' ratios, ${where:-on any CPU}; bare WinHTTP: the same form POSTed and the untitled page"
echo " read whole, the plainest way, under the same Wine)"
