#pragma once
// The running program's version. Alone in its translation unit and library, so that a test
// variant of the program links an object of its own that reads another version.
#include <cstdint>

// The version TALVOREN_VERSION as a count of hundredths, as release statements compare it.
std::uint32_t RunningVersion();

// The same as the number the version document's "banben" is compared with.
extern const double CurrentVersion;
