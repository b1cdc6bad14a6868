#!/usr/bin/env bash
# Fails when a tracked C++ file is not formatted as .clang-format (and service/.clang-format)
# say; lists what clang-format would change.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

format=clang-format-14
command -v "$format" >/dev/null || { echo "check-format: $format is not installed" >&2; exit 2; }

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h' '*.c' '*.cc' '*.hpp')
[ ${#files[@]} -gt 0 ] || exit 0
if ! "$format" --dry-run -Werror "${files[@]}"; then
    echo "check-format: run '$format -i' on the files above" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files formatted"
