# Faults that Wine passes over; sourced by scripts/wine-exec.sh and the user-level checks.
# A fault inside a window procedure does not end the program: Wine, as 64-bit Windows, unwinds
# the callback, reports it on this channel and goes on with the message half handled.
WINE_FAULT_CHANNEL=err+seh
# Prints the faults that the Wine log $1 reports as passed over that way.
swallowed_faults() { grep -a "ignoring exception" "$1" || true; }
