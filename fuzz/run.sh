#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
# Usage: fuzz/run.sh [seconds per target, default 60] [work folder, default fuzz/out]
# Needs the Debian packages clang, libclang-rt-14-dev and zlib1g-dev, and python3.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
work=${2:-$root/fuzz/out}

sources=("$root/base/AnsiText.cpp" "$root/capture/Naming.cpp" "$root/capture/PageTitle.cpp"
         "$root/update/PackageName.cpp" "$root/update/ZipReader.cpp"
         "$root/win/ByteFile.cpp" "$root/win/ByteFilePosix.cpp"
         "$root/dropole/DibHeader.cpp" "$root/dropole/DropBlocks.cpp")
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -I"$root" -Wall -Wextra)

mkdir -p "$work"
# Targets to run: all, or those named in FUZZ_TARGETS.
targets=${FUZZ_TARGETS:-naming extract_between looks_like_utf8 zip_reader package_name dib_header drop_blocks}
for target in $targets; do
  echo "== $target"
  clang++ "${flags[@]}" "$root/fuzz/${target}_fuzzer.cpp" "${sources[@]}" -lz -o "$work/$target"
  mkdir -p "$work/corpus/$target"
  options=(-max_total_time="$seconds" -print_final_stats=1 -max_len=4096)
  [ -f "$root/fuzz/$target.dict" ] && options+=(-dict="$root/fuzz/$target.dict")
  seeds=()
  if [ "$target" = zip_reader ]; then
    # The zip reader's test archives as a starting point.
    python3 "$root/update/tests/make_zip_fixtures.py" "$work/seeds/$target"
    seeds=("seeds/$target")
  fi
  (cd "$work" && "./$target" "${options[@]}" "corpus/$target" "${seeds[@]}")
done
