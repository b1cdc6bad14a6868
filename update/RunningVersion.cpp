/*
 * Serves the version macros as hundredths and as a plain number.
 */
#include "update/RunningVersion.h"

#include "TalvorenVersion.h"
#include "update/ReleaseRules.h"

// The text must have the form ParseReleaseVersion reads, such as "0.10".
std::uint32_t RunningVersion() { return *ParseReleaseVersion(TALVOREN_VERSION_TEXT); }

extern const double CurrentVersion = TALVOREN_VERSION_NUMBER;
