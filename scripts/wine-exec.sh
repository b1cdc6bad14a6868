#!/usr/bin/env bash
# Runs a Windows program under 64-bit Wine with the test bench's environment
# (see scripts/wine-env.sh); ctest uses it to start each Windows test program.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=wine-env.sh
source "$here/wine-env.sh"
exec "$WINE" "$@"
