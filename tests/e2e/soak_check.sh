#!/usr/bin/env bash
# A two-minute cut of the soak (bench/soak/soak.sh): one round of every kind of capture, fault and
# user step, every capture accounted for and every counter within its bound at the end.
# Usage: soak_check.sh TALVOREN_EXE DRAGSOURCE_EXE SERVICE_PROGRAM COUNTERS_EXE SCREENSHOT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec bash "$here/../../bench/soak/soak.sh" "$@" 2
