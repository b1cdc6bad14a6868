# The oldest Windows the program runs on, written once: the executable's subsystem version (so
# that an older Windows refuses to start it with its own message), the manifest's list of
# supported systems, the user guide and the maker's pages take it from here.
set(TALVOREN_MIN_WINDOWS_VERSION 6.1)
set(TALVOREN_REQUIREMENTS
    "Windows 7 SP1 或更高版本（Windows 8、8.1、10、11）。32 位 Windows 用 32 位版本（win32）；64 位 Windows 用 64 位版本（win64），也可以用 32 位版本。")
