#!/usr/bin/env bash
# Times the unpacking of a 50 MB update package by our zip reader (as the
# updater unpacks: every file flattened into one folder) next to Info-ZIP's
# unzip -j on the same archive: the median wall time of a few runs each, and
# the peak memory of one run.
# Usage: bench/zip/run.sh [native build folder, default build/native] [runs, default 5]
# Needs python3 and the Debian package unzip; the memory figure needs the package time.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/native}
runs=${2:-5}

cmake --build "$build" --target talvoren_zip_extract >/dev/null
extract="$build/bench/zip/talvoren_zip_extract"

source "$root/tests/e2e/lib.sh"
start_work
package="$work/package.zip"
python3 "$root/bench/zip/make_package.py" "$package"
echo "package: $(stat -c %s "$package") bytes, $(unzip -Z1 "$package" | wc -l) entries," \
     "$(unzip -l "$package" | tail -1 | awk '{print $1}') bytes unpacked"

ours() { "$extract" "$package" "$1"; }
infozip() { unzip -q -o -j "$package" -d "$1"; }
fresh() { rm -rf "$1" && mkdir "$1"; }

# Seconds of wall time that the command takes.
timed() {
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Both unpack the same files (and warm the page cache).
fresh "$work/ours" && ours "$work/ours"
fresh "$work/infozip" && infozip "$work/infozip"
diff -r -q "$work/ours" "$work/infozip" && echo "same files unpacked"

ours_times=() infozip_times=()
for ((i = 0; i < runs; i++)); do
  fresh "$work/ours" && ours_times+=("$(timed ours "$work/ours")")
  fresh "$work/infozip" && infozip_times+=("$(timed infozip "$work/infozip")")
done
echo "talvoren_zip_extract: median $(printf '%s\n' "${ours_times[@]}" | median) s (${ours_times[*]})"
echo "unzip -j:             median $(printf '%s\n' "${infozip_times[@]}" | median) s (${infozip_times[*]})"

if [ -x /usr/bin/time ]; then
  fresh "$work/ours" && fresh "$work/infozip"
  echo "peak memory: talvoren_zip_extract" \
       "$(/usr/bin/time -f %M "$extract" "$package" "$work/ours" 2>&1) KiB," \
       "unzip -j $(/usr/bin/time -f %M unzip -q -o -j "$package" -d "$work/infozip" 2>&1) KiB"
fi
